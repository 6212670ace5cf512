#include "wire/stream.h"

#include "wire/types.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>

namespace wire {

const char *io_status_text(IoStatus status) {
  switch (status) {
    case IoStatus::Ok: return "ok";
    case IoStatus::Timeout: return "timeout";
    case IoStatus::Closed: return "connection closed by partner";
    case IoStatus::Error: return "network error";
    case IoStatus::Protocol: return "malformed frame";
  }
  return "unknown";
}

// ---- streams ------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for the socket; true when ready, false on timeout (status set).
bool wait_for(int fd, short events, Clock::time_point deadline, IoStatus &status) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, remaining_ms(deadline));
    if (rc > 0) return true;
    if (rc == 0) {
      status = IoStatus::Timeout;
      return false;
    }
    if (errno != EINTR) {
      status = IoStatus::Error;
      return false;
    }
  }
}

}  // namespace

Stream::~Stream() { close(); }

Stream::Stream(Stream &&other) noexcept { *this = std::move(other); }

Stream &Stream::operator=(Stream &&other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    read_buffer_ = std::move(other.read_buffer_);
    read_pos_ = other.read_pos_;
    read_end_ = other.read_end_;
    blocking_ = other.blocking_;
    receive_timeout_ms_ = other.receive_timeout_ms_;
    other.fd_ = -1;
    other.read_pos_ = other.read_end_ = 0;
    other.blocking_ = false;
    other.receive_timeout_ms_ = -1;
  }
  return *this;
}

void Stream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  read_pos_ = read_end_ = 0;
  blocking_ = false;
  receive_timeout_ms_ = -1;
}

void Stream::shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

Status Stream::connect(const std::string &host, const std::string &port, int timeout_ms) {
  std::string error;
  close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    return Status(GROUP_COMMUNICATION, "partner host '" + host + "' service '" + port + "' unknown: " + gai_strerror(rc));
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  error.clear();
  for (addrinfo *a = list; a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int result = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (result < 0 && errno == EINPROGRESS) {
      IoStatus status = IoStatus::Ok;
      if (wait_for(fd, POLLOUT, deadline, status)) {
        int so_error = 0;
        socklen_t len = sizeof so_error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
        result = so_error == 0 ? 0 : -1;
        errno = so_error;
      } else {
        errno = ETIMEDOUT;
      }
    }
    if (result == 0) {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd_ = fd;
      ::freeaddrinfo(list);
      return Status();
    }
    int saved = errno;
    ::close(fd);
    error = "connect to partner " + host + ":" + port + " failed: " + std::strerror(saved);
  }
  ::freeaddrinfo(list);
  if (error.empty()) error = "connect to partner " + host + ":" + port + " failed";
  return Status(GROUP_COMMUNICATION, error);
}

Clock::time_point Stream::until(int timeout_ms) const {
  return std::min(deadline_, Clock::now() + std::chrono::milliseconds(timeout_ms));
}

Stream::Deadline::Deadline(Stream &stream, int timeout_ms) : stream_(stream), previous_(stream.deadline_) {
  stream_.deadline_ = stream_.until(timeout_ms);
}

Stream::Deadline::~Deadline() { stream_.deadline_ = previous_; }

IoStatus Stream::write_gathered(iovec *parts, std::size_t count, int timeout_ms) {
  auto deadline = until(timeout_ms);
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

IoStatus Stream::read_all(char *data, std::size_t n, int timeout_ms) {
  // Buffered bytes first.
  std::size_t have = std::min(n, read_end_ - read_pos_);
  if (have) {
    std::memcpy(data, read_buffer_.get() + read_pos_, have);
    read_pos_ += have;
    data += have;
    n -= have;
  }
  if (n == 0) return IoStatus::Ok;
  if (!read_buffer_) read_buffer_.reset(new char[READ_BUFFER]);
  auto deadline = until(timeout_ms);
  bool first = true;
  while (n > 0) {
    // Small reads go through the buffer and take whatever else has arrived;
    // big ones go straight to their place.
    bool buffered = n < READ_BUFFER;
    char *dst = buffered ? read_buffer_.get() : data;
    std::size_t room = buffered ? READ_BUFFER : n;
    ssize_t r = first ? receive_waiting(dst, room, remaining_ms(deadline)) : ::recv(fd_, dst, room, MSG_DONTWAIT);
    first = false;
    if (r > 0) {
      auto got = static_cast<std::size_t>(r);
      if (buffered) {
        std::size_t take = std::min(n, got);
        std::memcpy(data, dst, take);
        read_pos_ = take;
        read_end_ = got;
        got = take;
      }
      data += got;
      n -= got;
      continue;
    }
    if (r == 0) return IoStatus::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      IoStatus status = IoStatus::Ok;
      if (!wait_for(fd_, POLLIN, deadline, status)) return status;
      continue;
    }
    return errno == ECONNRESET ? IoStatus::Closed : IoStatus::Error;
  }
  return IoStatus::Ok;
}

IoStatus Stream::fill(int timeout_ms) {
  if (!read_buffer_) read_buffer_.reset(new char[READ_BUFFER]);
  auto deadline = until(timeout_ms);
  bool first = true;
  for (;;) {
    ssize_t r = first ? receive_waiting(read_buffer_.get(), READ_BUFFER, remaining_ms(deadline))
                      : ::recv(fd_, read_buffer_.get(), READ_BUFFER, MSG_DONTWAIT);
    first = false;
    if (r > 0) {
      read_pos_ = 0;
      read_end_ = static_cast<std::size_t>(r);
      return IoStatus::Ok;
    }
    if (r == 0) return IoStatus::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      IoStatus status = IoStatus::Ok;
      if (!wait_for(fd_, POLLIN, deadline, status)) return status;
      continue;
    }
    return errno == ECONNRESET ? IoStatus::Closed : IoStatus::Error;
  }
}

IoStatus Stream::send(Msg type, const std::string &payload, int timeout_ms) {
  if (fd_ < 0) return IoStatus::Closed;
  std::string header = encode_header(type, static_cast<std::uint32_t>(payload.size()));
  // Header and payload in one write, each from where it lies.
  iovec parts[2] = {{&header[0], header.size()}, {const_cast<char *>(payload.data()), payload.size()}};
  return write_gathered(parts, 2, timeout_ms);
}

IoStatus Stream::wait_readable(int timeout_ms) {
  if (fd_ < 0) return IoStatus::Closed;
  if (has_buffered()) return IoStatus::Ok;
  return fill(timeout_ms);
}

IoStatus Stream::receive_header(Msg &type, std::uint32_t &length, int timeout_ms, std::uint32_t max_frame) {
  if (fd_ < 0) return IoStatus::Closed;
  char header[HEADER_SIZE];
  IoStatus status = read_all(header, HEADER_SIZE, timeout_ms);
  if (status != IoStatus::Ok) return status;
  return decode_header(header, max_frame, type, length) == HeaderStatus::Ok ? IoStatus::Ok : IoStatus::Protocol;
}

IoStatus Stream::send_parts(Msg type, const std::vector<std::pair<const char *, std::size_t>> &parts, int timeout_ms) {
  if (fd_ < 0) return IoStatus::Closed;
  std::size_t total = 0;
  for (const auto &p : parts) total += p.second;
  if (total > UINT32_MAX) return IoStatus::Protocol;
  // The header and every part in one gathered write, each from where it lies.
  std::string header = encode_header(type, static_cast<std::uint32_t>(total));
  std::vector<iovec> gathered;
  gathered.reserve(parts.size() + 1);
  gathered.push_back({&header[0], header.size()});
  for (const auto &p : parts) gathered.push_back({const_cast<char *>(p.first), p.second});
  return write_gathered(gathered.data(), gathered.size(), timeout_ms);
}

IoStatus Stream::send_pieces(const std::vector<std::pair<const char *, std::size_t>> &pieces, int timeout_ms) {
  if (fd_ < 0) return IoStatus::Closed;
  std::vector<iovec> gathered;
  gathered.reserve(pieces.size());
  for (const auto &p : pieces) gathered.push_back({const_cast<char *>(p.first), p.second});
  return write_gathered(gathered.data(), gathered.size(), timeout_ms);
}

IoStatus Stream::receive(Frame &frame, int timeout_ms, std::uint32_t max_frame) {
  std::uint32_t length = 0;
  IoStatus status = receive_header(frame.type, length, timeout_ms, max_frame);
  if (status != IoStatus::Ok) return status;
  // Grow the payload as bytes arrive, so a frame that only claims to be large
  // costs no more memory than the bytes the peer really sent.
  frame.payload.clear();
  constexpr std::size_t step = 4u * 1024u * 1024u;
  while (frame.payload.size() < length) {
    std::size_t have = frame.payload.size();
    std::size_t chunk = std::min<std::size_t>(step, length - have);
    frame.payload.resize(have + chunk);
    status = read_all(&frame.payload[have], chunk, timeout_ms);
    if (status != IoStatus::Ok) return status == IoStatus::Closed ? IoStatus::Protocol : status;
  }
  return IoStatus::Ok;
}

namespace {
std::string address_text(const sockaddr_storage &a) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(a).sin_addr, text, sizeof text);
  else if (a.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 &>(a).sin6_addr, text, sizeof text);
  return text;
}
}  // namespace

std::string Stream::peer_host() const {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0) return "";
  return address_text(a);
}

}  // namespace wire
