// A stream's bytes: gathered writes, and reads through the connection's
// buffer or straight to where the caller wants them, plain or TLS alike.
#include "wire/stream.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "wire/stream_wait.h"

namespace wire {

IoStatus Stream::write_gathered(iovec *parts, std::size_t count, int timeout_ms) {
  auto deadline = until(timeout_ms);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) total += parts[i].iov_len;
  if (ssl_) {
    IoStatus written = tls_write_gathered(parts, count, deadline);
    if (written == IoStatus::Ok) written = tls_flush(deadline);
    if (written == IoStatus::Ok) bytes_sent_ += total;
    return written;
  }
  while (count > 0) {
    if (parts->iov_len == 0) {
      ++parts;
      --count;
      continue;
    }
    msghdr m{};
    m.msg_iov = parts;
    m.msg_iovlen = std::min<std::size_t>(count, IOV_MAX);
    ssize_t w = ::sendmsg(fd_, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      auto left = static_cast<std::size_t>(w);
      while (count > 0 && left >= parts->iov_len) {
        left -= parts->iov_len;
        ++parts;
        --count;
      }
      if (left > 0) {
        parts->iov_base = static_cast<char *>(parts->iov_base) + left;
        parts->iov_len -= left;
      }
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      IoStatus status = IoStatus::Ok;
      if (!wait_for(fd_, POLLOUT, deadline, status)) return status;
      continue;
    }
    return (errno == EPIPE || errno == ECONNRESET) ? IoStatus::Closed : IoStatus::Error;
  }
  bytes_sent_ += total;
  return IoStatus::Ok;
}

long Stream::receive_waiting(char *dst, std::size_t n, int timeout_ms) {
  // The wait happens inside the receive: one system call where a poll and a
  // receive would be two. Writes stay non-blocking (MSG_DONTWAIT).
  if (!blocking_) {
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) && ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0))
      return ::recv(fd_, dst, n, MSG_DONTWAIT);
    blocking_ = true;
  }
  if (timeout_ms != receive_timeout_ms_) {
    // A zero timeval would mean no limit at all: the shortest wait is 1 ms.
    int ms = timeout_ms > 0 ? timeout_ms : 1;
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return ::recv(fd_, dst, n, MSG_DONTWAIT);
    receive_timeout_ms_ = timeout_ms;
  }
  return ::recv(fd_, dst, n, 0);
}

std::size_t Stream::take_buffered(char *data, std::size_t n) {
  std::size_t taken = 0;
  // What was read ahead first, then the buffer.
  if (ahead_pos_ < ahead_.size()) {
    taken = std::min(n, ahead_.size() - ahead_pos_);
    std::memcpy(data, ahead_.data() + ahead_pos_, taken);
    ahead_pos_ += taken;
    if (ahead_pos_ == ahead_.size()) {
      // A big frame's copy is not kept for the next.
      if (ahead_.capacity() > READ_BUFFER) std::string().swap(ahead_);
      else ahead_.clear();
      ahead_pos_ = 0;
    }
  }
  std::size_t have = std::min(n - taken, read_end_ - read_pos_);
  if (have) {
    std::memcpy(data + taken, read_buffer_.get() + read_pos_, have);
    read_pos_ += have;
    taken += have;
  }
  return taken;
}

std::size_t Stream::read_some(char *dst, std::size_t room, Clock::time_point deadline, bool first, IoStatus &status) {
  if (ssl_) return static_cast<std::size_t>(tls_read(dst, room, deadline, status));
  for (;; first = false) {
    ssize_t r = first ? receive_waiting(dst, room, remaining_ms(deadline)) : ::recv(fd_, dst, room, MSG_DONTWAIT);
    if (r > 0) return static_cast<std::size_t>(r);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A deadline that has passed asks for what is there, without a poll.
      if (Clock::now() >= deadline) status = IoStatus::Timeout;
      else if (wait_for(fd_, POLLIN, deadline, status)) continue;
      return 0;
    }
    status = (r == 0 || errno == ECONNRESET) ? IoStatus::Closed : IoStatus::Error;
    return 0;
  }
}

IoStatus Stream::read_all(char *data, std::size_t n, int timeout_ms) {
  // Counted when all of it is read: what a caller got, whatever the buffering.
  const std::size_t asked = n;
  const std::size_t taken = take_buffered(data, n);
  data += taken;
  n -= taken;
  if (n > 0 && !read_buffer_) read_buffer_.reset(new char[READ_BUFFER]);
  const auto deadline = n > 0 ? until(timeout_ms) : Clock::time_point();
  for (bool first = true; n > 0; first = false) {
    // Small reads go through the buffer and take whatever else has arrived;
    // big ones go straight to their place.
    const bool buffered = n < READ_BUFFER;
    char *dst = buffered ? read_buffer_.get() : data;
    IoStatus status = IoStatus::Ok;
    std::size_t got = read_some(dst, buffered ? READ_BUFFER : n, deadline, first, status);
    if (got == 0) return status;
    if (buffered) {
      read_end_ = got;
      got = read_pos_ = std::min(n, got);
      std::memcpy(data, dst, got);
    }
    data += got;
    n -= got;
  }
  bytes_received_ += asked;
  return IoStatus::Ok;
}

IoStatus Stream::fill(int timeout_ms) {
  if (!read_buffer_) read_buffer_.reset(new char[READ_BUFFER]);
  IoStatus status = IoStatus::Ok;
  const std::size_t got = read_some(read_buffer_.get(), READ_BUFFER, until(timeout_ms), true, status);
  if (got == 0) return status;
  read_pos_ = 0;
  read_end_ = got;
  return IoStatus::Ok;
}

// With records read ahead, OpenSSL may hold bytes of records it has not
// opened yet: those count too, since a poll on the socket would not see them.
bool Stream::has_buffered() const {
  return ahead_pos_ < ahead_.size() || read_pos_ < read_end_ || (ssl_ && SSL_has_pending(ssl_) == 1);
}

IoStatus Stream::read_ahead(bool &whole, std::uint32_t max_frame) {
  whole = false;
  if (fd_ < 0) return IoStatus::Closed;
  if (read_pos_ < read_end_) {
    ahead_.append(read_buffer_.get() + read_pos_, read_end_ - read_pos_);
    read_pos_ = read_end_ = 0;
  }
  for (;;) {
    const std::size_t have = ahead_.size() - ahead_pos_;
    std::size_t need = HEADER_SIZE;
    if (have >= HEADER_SIZE) {
      Msg type;
      std::uint32_t length = 0, seq = 0;
      // The receive reads the same header and says what is wrong with it.
      if (decode_header(ahead_.data() + ahead_pos_, max_frame, type, length, seq) != HeaderStatus::Ok)
        return IoStatus::Protocol;
      need = HEADER_SIZE + std::size_t{length} + TRAILER_SIZE;
    }
    if (have >= need) {
      whole = true;
      return IoStatus::Ok;
    }
    // No further than this frame, in steps that grow with what has arrived
    // (so memory stays within twice of it, and a large answer takes few reads).
    const std::size_t want = std::min(need - have, std::max(READ_BUFFER, ahead_.size()));
    const std::size_t old = ahead_.size();
    ahead_.resize(old + want);
    IoStatus status = IoStatus::Ok;
    const std::size_t got = read_some(&ahead_[old], want, Clock::now(), false, status);
    ahead_.resize(old + got);
    if (got == 0) return status == IoStatus::Timeout ? IoStatus::Ok : status;
  }
}

}  // namespace wire
