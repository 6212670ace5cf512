#include "wire/stream.h"

#include "wire/types.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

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
    ahead_ = std::move(other.ahead_);
    ahead_pos_ = other.ahead_pos_;
    blocking_ = other.blocking_;
    receive_timeout_ms_ = other.receive_timeout_ms_;
    bytes_sent_ = other.bytes_sent_;
    bytes_received_ = other.bytes_received_;
    sent_requests_ = other.sent_requests_;
    awaited_seq_ = other.awaited_seq_;
    last_sent_seq_ = other.last_sent_seq_;
    peer_requests_ = other.peer_requests_;
    receiving_seq_ = other.receiving_seq_;
    answer_due_ = other.answer_due_;
    peer_unreadable_ = other.peer_unreadable_;
    peer_version_ = other.peer_version_;
    problem_ = std::move(other.problem_);
    growth_check_ = std::move(other.growth_check_);
    closing_answer_ = other.closing_answer_;
    peer_closed_ = other.peer_closed_;
    last_arrival_ = other.last_arrival_;
    ssl_ = other.ssl_;
    other.ssl_ = nullptr;
    other.fd_ = -1;
    other.read_pos_ = other.read_end_ = 0;
    other.ahead_.clear();
    other.ahead_pos_ = 0;
    other.blocking_ = false;
    other.receive_timeout_ms_ = -1;
  }
  return *this;
}

void Stream::close() {
  if (ssl_) {
    SSL_shutdown(ssl_);  // a close_notify if it fits, without waiting
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  read_pos_ = read_end_ = 0;
  std::string().swap(ahead_);
  ahead_pos_ = 0;
  blocking_ = false;
  receive_timeout_ms_ = -1;
}

void Stream::shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Stream::stop_reading() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RD);
}

std::string bare_host(const std::string &host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

Status Stream::connect(const std::string &bracketed, const std::string &port, int timeout_ms) {
  const std::string host = bare_host(bracketed);
  std::string error;
  close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    return Status::Communication("partner host '" + host + "' service '" + port + "' unknown: " + gai_strerror(rc));
  }
  auto deadline = until(timeout_ms);
  error.clear();
  bool timed_out = false;
  for (addrinfo *a = list; a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      // Out of descriptors, say: the reason is this side's, and it is told.
      error = "connect to partner " + host + ":" + port + " failed: no socket: " + std::strerror(errno);
      continue;
    }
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
        timed_out = status == IoStatus::Timeout;
      }
    }
    if (result == 0) {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd_ = fd;
      ::freeaddrinfo(list);
      return Status::OK();
    }
    int saved = errno;
    ::close(fd);
    error = "connect to partner " + host + ":" + port + " failed: " + std::strerror(saved);
  }
  ::freeaddrinfo(list);
  if (error.empty()) error = "connect to partner " + host + ":" + port + " failed";
  if (timed_out) return Status::Timeout(error);
  return Status::Communication(error);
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

IoStatus Stream::read_all(char *data, std::size_t n, int timeout_ms) {
  // Counted when all of it is read: what a caller got, whatever the buffering.
  const std::size_t asked = n;
  // What was read ahead first, then the buffer.
  if (ahead_pos_ < ahead_.size()) {
    std::size_t take = std::min(n, ahead_.size() - ahead_pos_);
    std::memcpy(data, ahead_.data() + ahead_pos_, take);
    ahead_pos_ += take;
    data += take;
    n -= take;
    if (ahead_pos_ == ahead_.size()) {
      // A big frame's copy is not kept for the next.
      if (ahead_.capacity() > READ_BUFFER) std::string().swap(ahead_);
      else ahead_.clear();
      ahead_pos_ = 0;
    }
  }
  // Buffered bytes next.
  std::size_t have = std::min(n, read_end_ - read_pos_);
  if (have) {
    std::memcpy(data, read_buffer_.get() + read_pos_, have);
    read_pos_ += have;
    data += have;
    n -= have;
  }
  if (n == 0) {
    bytes_received_ += asked;
    return IoStatus::Ok;
  }
  if (!read_buffer_) read_buffer_.reset(new char[READ_BUFFER]);
  auto deadline = until(timeout_ms);
  bool first = true;
  while (n > 0) {
    // Small reads go through the buffer and take whatever else has arrived;
    // big ones go straight to their place.
    bool buffered = n < READ_BUFFER;
    char *dst = buffered ? read_buffer_.get() : data;
    std::size_t room = buffered ? READ_BUFFER : n;
    ssize_t r;
    if (ssl_) {
      IoStatus status = IoStatus::Ok;
      r = tls_read(dst, room, deadline, status);
      if (r == 0) return status;
    } else {
      r = first ? receive_waiting(dst, room, remaining_ms(deadline)) : ::recv(fd_, dst, room, MSG_DONTWAIT);
    }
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
  bytes_received_ += asked;
  return IoStatus::Ok;
}

IoStatus Stream::fill(int timeout_ms) {
  if (!read_buffer_) read_buffer_.reset(new char[READ_BUFFER]);
  auto deadline = until(timeout_ms);
  bool first = true;
  for (;;) {
    ssize_t r;
    if (ssl_) {
      IoStatus status = IoStatus::Ok;
      r = tls_read(read_buffer_.get(), READ_BUFFER, deadline, status);
      if (r == 0) return status;
    } else {
      r = first ? receive_waiting(read_buffer_.get(), READ_BUFFER, remaining_ms(deadline))
                : ::recv(fd_, read_buffer_.get(), READ_BUFFER, MSG_DONTWAIT);
    }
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

std::uint32_t Stream::number(Msg type) {
  if (is_answer(type) || type == Msg::Abort) {
    // An answer to a frame that could not be read answers no number.
    last_sent_seq_ = peer_unreadable_ ? 0 : peer_requests_;
  } else {
    last_sent_seq_ = ++sent_requests_;
    // A request that awaits no answer (READY) leaves an earlier one due.
    if (awaits_answer(type)) {
      answer_due_ = true;
      awaited_seq_ = last_sent_seq_;
    }
  }
  return last_sent_seq_;
}

IoStatus Stream::refuse(std::string problem) {
  problem_ = std::move(problem);
  peer_unreadable_ = true;
  return IoStatus::Protocol;
}

bool Stream::in_order(Msg type, std::uint32_t seq) {
  if (type == Msg::Abort) return true;
  std::string name = msg_name(type);
  if (is_answer(type)) {
    // A failure numbered 0 is the peer's close while no request of ours
    // was outstanding (send() saw it arrive before the request went out);
    // anywhere else it answers nothing.
    if (answer_due_ && (seq == awaited_seq_ || (seq == 0 && type == Msg::Failure && closing_answer_))) {
      answer_due_ = false;
      if (seq == 0 && seq != awaited_seq_) peer_closed_ = true;
      closing_answer_ = false;
      return true;
    }
    peer_unreadable_ = true;
    problem_ = answer_due_ ? "the peer sent " + name + " numbered " + std::to_string(seq) + " while the answer to request " +
                                 std::to_string(awaited_seq_) + " was due"
                           : "the peer sent " + name + " numbered " + std::to_string(seq) + ", but no request awaited an answer";
    return false;
  }
  if (seq == peer_requests_ + 1) {
    peer_requests_ = seq;
    return true;
  }
  peer_unreadable_ = true;
  problem_ = "the peer sent request " + name + " numbered " + std::to_string(seq) + " where " +
             std::to_string(peer_requests_ + 1) + " was next";
  return false;
}

std::string Stream::frame_header(Msg type, std::uint32_t length) { return encode_header(type, length, number(type)); }

bool Stream::closing_failure_arrived() {
  // The peer closes an idle connection only after a second without a frame:
  // a request sent sooner does not look (and costs no system call).
  constexpr auto QUIET = std::chrono::milliseconds(500);
  if (std::chrono::steady_clock::now() - last_arrival_ < QUIET) return false;
  if (!has_buffered()) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLIN) || fill(1) != IoStatus::Ok) return false;
  }
  if (read_end_ - read_pos_ < HEADER_SIZE) return false;
  Msg type = Msg::Ping;
  std::uint32_t length = 0, seq = 1;
  return decode_header(read_buffer_.get() + read_pos_, UINT32_MAX, type, length, seq) == HeaderStatus::Ok &&
         type == Msg::Failure && seq == 0;
}

IoStatus Stream::send(Msg type, const std::string &payload, int timeout_ms) {
  if (fd_ < 0 || peer_closed_) return IoStatus::Closed;
  if (!is_answer(type) && awaits_answer(type) && !answer_due_ && closing_failure_arrived()) {
    // The peer closed before this request went out: its failure, waiting to
    // be read, is the answer, and the request is not sent.
    number(type);
    closing_answer_ = true;
    return IoStatus::Ok;
  }
  std::string header = frame_header(type, static_cast<std::uint32_t>(payload.size()));
  std::string trailer = frame_trailer();
  // Header, payload and trailer in one write, each from where it lies.
  iovec parts[3] = {{&header[0], header.size()},
                    {const_cast<char *>(payload.data()), payload.size()},
                    {&trailer[0], trailer.size()}};
  return write_gathered(parts, 3, timeout_ms);
}

IoStatus Stream::send_closing_failure(const std::string &payload, int timeout_ms) {
  peer_unreadable_ = true;
  return send(Msg::Failure, payload, timeout_ms);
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
    long r;
    if (ssl_) {
      IoStatus status = IoStatus::Ok;
      r = tls_read(&ahead_[old], want, Clock::now(), status);
      if (r == 0) {
        ahead_.resize(old);
        return status == IoStatus::Timeout ? IoStatus::Ok : status;
      }
    } else {
      r = ::recv(fd_, &ahead_[old], want, MSG_DONTWAIT);
    }
    if (r > 0) {
      ahead_.resize(old + static_cast<std::size_t>(r));
      continue;
    }
    ahead_.resize(old);
    if (r == 0) return IoStatus::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return IoStatus::Ok;
    return errno == ECONNRESET ? IoStatus::Closed : IoStatus::Error;
  }
}

// ---- TLS ----------------------------------------------------------------------

namespace {

// Waits for what a TLS operation asked for; false when it failed otherwise,
// with OpenSSL's reason in why (an alert of the peer, say) where one is given.
bool tls_wait(SSL *ssl, int fd, int result, Clock::time_point deadline, IoStatus &status, std::string *why = nullptr) {
  switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ: return wait_for(fd, POLLIN, deadline, status);
    case SSL_ERROR_WANT_WRITE: return wait_for(fd, POLLOUT, deadline, status);
    case SSL_ERROR_ZERO_RETURN: status = IoStatus::Closed; return false;
    case SSL_ERROR_SSL:
      if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        status = IoStatus::Closed;  // the peer closed without a close_notify
        ERR_clear_error();
        return false;
      }
      status = IoStatus::Protocol;
      if (why != nullptr) *why = tls_error_text();
      ERR_clear_error();
      return false;
    case SSL_ERROR_SYSCALL:
      status = (errno == 0 || errno == ECONNRESET || errno == EPIPE) ? IoStatus::Closed : IoStatus::Error;
      ERR_clear_error();
      return false;
    default:
      // A record that does not decrypt or a broken TLS stream: not ours to read.
      status = IoStatus::Protocol;
      if (why != nullptr) *why = tls_error_text();
      ERR_clear_error();
      return false;
  }
}

bool set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ((flags & O_NONBLOCK) || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0);
}

bool is_ip_address(const std::string &host) {
  unsigned char buffer[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

long Stream::tls_read(char *dst, std::size_t n, Clock::time_point deadline, IoStatus &status) {
  int want = static_cast<int>(std::min<std::size_t>(n, INT_MAX));
  for (;;) {
    errno = 0;
    int r = SSL_read(ssl_, dst, want);
    if (r > 0) return r;
    std::string why;
    if (!tls_wait(ssl_, fd_, r, deadline, status, &why)) {
      // The peer's alert says why it ended the stream: a certificate it refused, say.
      if (status == IoStatus::Protocol) problem_ = "the TLS stream from the peer is broken" + (why.empty() ? "" : ": " + why);
      return 0;
    }
  }
}

IoStatus Stream::tls_write(const char *data, std::size_t n, Clock::time_point deadline) {
  while (n > 0) {
    errno = 0;
    int r = SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(n, INT_MAX)));
    if (r > 0) {
      data += r;
      n -= static_cast<std::size_t>(r);
      continue;
    }
    IoStatus status = IoStatus::Ok;
    if (!tls_wait(ssl_, fd_, r, deadline, status)) return status == IoStatus::Protocol ? IoStatus::Error : status;
  }
  return IoStatus::Ok;
}

IoStatus Stream::tls_flush(Clock::time_point deadline) {
  BIO *out = SSL_get_wbio(ssl_);
  for (;;) {
    errno = 0;
    if (BIO_flush(out) > 0) return IoStatus::Ok;
    if (!BIO_should_retry(out)) return (errno == EPIPE || errno == ECONNRESET) ? IoStatus::Closed : IoStatus::Error;
    IoStatus status = IoStatus::Ok;
    if (!wait_for(fd_, POLLOUT, deadline, status)) return status;
  }
}

namespace {

// The TLS write side: records collect in a buffer that leaves in large
// send()s, not a system call for each 16 kB record, and with MSG_NOSIGNAL:
// a peer that has closed is an error to report, not a SIGPIPE that ends the
// process (a PHP process does not ignore it). Every send flushes it
// (tls_flush), and so does OpenSSL for its own messages.
struct SendBuffer {
  int fd = -1;
  std::string data;
  std::size_t sent = 0;
  static constexpr std::size_t CAPACITY = 64 * 1024;
  std::size_t pending() const { return data.size() - sent; }
  // Sends what it can without waiting: 1 all sent, 0 the socket is full, -1 an error (errno).
  int drain() {
    while (sent < data.size()) {
      ssize_t w = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w > 0) {
        sent += static_cast<std::size_t>(w);
      } else if (w < 0 && errno == EINTR) {
        continue;
      } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return 0;
      } else {
        return -1;
      }
    }
    data.clear();
    sent = 0;
    return 1;
  }
};

int send_buffer_write(BIO *bio, const char *in, int n) {
  auto *b = static_cast<SendBuffer *>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (b->pending() > 0 && b->pending() + static_cast<std::size_t>(n) > SendBuffer::CAPACITY) {
    int drained = b->drain();
    if (drained < 0) return -1;
    if (drained == 0 && b->pending() + static_cast<std::size_t>(n) > SendBuffer::CAPACITY) {
      BIO_set_retry_write(bio);
      return -1;
    }
  }
  if (b->sent > 0) {
    b->data.erase(0, b->sent);
    b->sent = 0;
  }
  b->data.append(in, static_cast<std::size_t>(n));
  return n;
}

long send_buffer_ctrl(BIO *bio, int command, long, void *) {
  auto *b = static_cast<SendBuffer *>(BIO_get_data(bio));
  switch (command) {
    case BIO_CTRL_FLUSH: {
      BIO_clear_retry_flags(bio);
      int drained = b->drain();
      if (drained == 0) BIO_set_retry_write(bio);
      return drained > 0 ? 1 : 0;
    }
    case BIO_CTRL_WPENDING: return static_cast<long>(b->pending());
    case BIO_CTRL_PENDING: return 0;
    default: return 0;
  }
}

int send_buffer_destroy(BIO *bio) {
  delete static_cast<SendBuffer *>(BIO_get_data(bio));
  BIO_set_data(bio, nullptr);
  return 1;
}

const BIO_METHOD *send_buffer_method() {
  static BIO_METHOD *method = [] {
    BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tolvex send buffer");
    if (m) {
      BIO_meth_set_write(m, send_buffer_write);
      BIO_meth_set_ctrl(m, send_buffer_ctrl);
      BIO_meth_set_destroy(m, send_buffer_destroy);
    }
    return m;
  }();
  return method;
}

}  // namespace

void Stream::attach_tls_bios() {
  // Reads come from the socket as they are; writes go through the send buffer.
  const BIO_METHOD *method = send_buffer_method();
  BIO *socket = BIO_new_socket(fd_, BIO_NOCLOSE);
  BIO *out = method ? BIO_new(method) : nullptr;
  if (!socket || !out) {
    BIO_free(socket);
    BIO_free(out);
    SSL_set_fd(ssl_, fd_);
    return;
  }
  auto *buffer = new SendBuffer;
  buffer->fd = fd_;
  buffer->data.reserve(SendBuffer::CAPACITY + 17 * 1024);
  BIO_set_data(out, buffer);
  BIO_set_init(out, 1);
  SSL_set_bio(ssl_, socket, out);
}

IoStatus Stream::tls_write_gathered(const iovec *parts, std::size_t count, Clock::time_point deadline) {
  // Small parts are gathered into records of up to 16 kB; big ones go as they lie.
  constexpr std::size_t RECORD = 16 * 1024;
  std::string staged;
  for (std::size_t i = 0; i < count; ++i) {
    const char *base = static_cast<const char *>(parts[i].iov_base);
    std::size_t len = parts[i].iov_len;
    if (len < RECORD) {
      staged.append(base, len);
      if (staged.size() < RECORD) continue;
      IoStatus status = tls_write(staged.data(), staged.size(), deadline);
      if (status != IoStatus::Ok) return status;
      staged.clear();
      continue;
    }
    if (!staged.empty()) {
      IoStatus status = tls_write(staged.data(), staged.size(), deadline);
      if (status != IoStatus::Ok) return status;
      staged.clear();
    }
    IoStatus status = tls_write(base, len, deadline);
    if (status != IoStatus::Ok) return status;
  }
  return staged.empty() ? IoStatus::Ok : tls_write(staged.data(), staged.size(), deadline);
}

Status Stream::handshake(bool client, int timeout_ms, const std::string &peer) {
  auto deadline = until(timeout_ms);
  for (;;) {
    errno = 0;
    int r = client ? SSL_connect(ssl_) : SSL_accept(ssl_);
    if (r == 1) return Status::OK();
    IoStatus status = IoStatus::Ok;
    int error = SSL_get_error(ssl_, r);
    if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) && tls_wait(ssl_, fd_, r, deadline, status))
      continue;
    std::string why;
    bool ended = error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN ||
                 ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    long verified = SSL_get_verify_result(ssl_);
    if (verified != X509_V_OK)
      why = std::string(client ? "the partner's" : "the client's") + " certificate is refused: " +
            X509_verify_cert_error_string(verified);
    else if (status == IoStatus::Timeout)
      why = "no answer within " + std::to_string(timeout_ms / 1000) + " s";
    else if (ended)
      why = client ? "the partner ended the connection (does it serve TLS? it needs --tls-cert and --tls-key)"
                   : "the client ended the connection";
    else
      why = tls_error_text();
    ERR_clear_error();
    SSL_free(ssl_);
    ssl_ = nullptr;
    return Status::Communication("TLS with " + peer + " failed: " + why);
  }
}

Status Stream::start_tls(const TlsClientOptions &options, const std::string &bracketed, int timeout_ms) {
  const std::string host = bare_host(bracketed);
  const std::string peer = "partner " + host;
  auto failed = [&](const std::string &what) {
    return Status::InvalidArgument("TLS for " + peer + ": " + what + ": " + tls_error_text());
  };
  if (fd_ < 0 || !set_nonblocking(fd_)) return Status::Communication("TLS for " + peer + ": no connection");
  // A context of this connection's own: its CA and certificate are the login's.
  std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!ctx) return failed("no TLS context");
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  set_bulk_settings(ctx.get());
  if (options.verify) {
    if (!options.ca_file.empty() ? SSL_CTX_load_verify_locations(ctx.get(), options.ca_file.c_str(), nullptr) != 1
                                 : SSL_CTX_set_default_verify_paths(ctx.get()) != 1)
      return failed("TLS_CA " + options.ca_file + " cannot be used");
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  }
  if (!options.cert_file.empty() &&
      SSL_CTX_use_certificate_chain_file(ctx.get(), options.cert_file.c_str()) != 1)
    return failed("TLS_CERT " + options.cert_file + " cannot be used");
  // Without TLS_KEY the key is looked for in TLS_CERT's file: a failure there names that file.
  if (!options.key_file.empty() &&
      SSL_CTX_use_PrivateKey_file(ctx.get(), options.key_file.c_str(), SSL_FILETYPE_PEM) != 1)
    return failed(options.key_file == options.cert_file
                      ? "TLS_CERT " + options.cert_file + " holds no private key; give it in TLS_KEY"
                      : "TLS_KEY " + options.key_file + " cannot be used");
  if (!options.cert_file.empty() && SSL_CTX_check_private_key(ctx.get()) != 1)
    return failed("TLS_KEY " + options.key_file + " does not match TLS_CERT " + options.cert_file);
  ssl_ = SSL_new(ctx.get());
  if (!ssl_) return failed("no TLS session");
  attach_tls_bios();
  if (options.verify) {
    // The name the login gave must be the certificate's: a DNS name or an IP address in its SAN.
    bool ip = is_ip_address(host);
    if (ip ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) != 1
           : SSL_set1_host(ssl_, host.c_str()) != 1) {
      SSL_free(ssl_);
      ssl_ = nullptr;
      return failed("host name " + host + " cannot be checked");
    }
    if (!ip) SSL_set_tlsext_host_name(ssl_, host.c_str());
  }
  return handshake(true, timeout_ms, peer);
}

Status Stream::accept_tls(SSL_CTX *context, int timeout_ms) {
  std::string peer = "client " + peer_host();
  if (fd_ < 0 || !set_nonblocking(fd_)) return Status::Communication("TLS with " + peer + ": no connection");
  blocking_ = false;
  ssl_ = SSL_new(context);
  if (!ssl_) return Status::SystemFailure("TLS with " + peer + ": " + tls_error_text());
  attach_tls_bios();
  return handshake(false, timeout_ms, peer);
}

IoStatus Stream::peek_first_byte(unsigned char &byte, int timeout_ms) {
  if (fd_ < 0) return IoStatus::Closed;
  auto deadline = until(timeout_ms);
  for (;;) {
    IoStatus status = IoStatus::Ok;
    if (!wait_for(fd_, POLLIN, deadline, status)) return status;
    ssize_t r = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r == 1) return IoStatus::Ok;
    if (r == 0) return IoStatus::Closed;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return IoStatus::Error;
  }
}

std::vector<std::string> Stream::peer_certificate_names() const {
  std::vector<std::string> names;
  if (!ssl_ || SSL_get_verify_result(ssl_) != X509_V_OK) return names;
  X509 *cert = SSL_get1_peer_certificate(ssl_);
  if (!cert) return names;
  if (BIO *bio = BIO_new(BIO_s_mem())) {
    X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0, XN_FLAG_RFC2253);
    char *text = nullptr;
    long n = BIO_get_mem_data(bio, &text);
    names.emplace_back(text, static_cast<std::size_t>(n));
    BIO_free(bio);
  }
  // Each common name on its own, as its bytes stand: a rule that names the
  // CN compares the value, not a part of the printed subject.
  const X509_NAME *subject = X509_get_subject_name(cert);
  for (int i = -1; (i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) >= 0;) {
    const ASN1_STRING *cn = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i));
    unsigned char *utf8 = nullptr;
    int length = ASN1_STRING_to_UTF8(&utf8, cn);
    if (length >= 0) names.push_back("CN:" + std::string(reinterpret_cast<const char *>(utf8), length));
    OPENSSL_free(utf8);
  }
  auto *sans = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; sans && i < sk_GENERAL_NAME_num(sans); ++i) {
    const GENERAL_NAME *g = sk_GENERAL_NAME_value(sans, i);
    auto text = [](const ASN1_STRING *s) {
      return std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
    };
    if (g->type == GEN_DNS) names.push_back("DNS:" + text(g->d.dNSName));
    else if (g->type == GEN_EMAIL) names.push_back("email:" + text(g->d.rfc822Name));
    else if (g->type == GEN_URI) names.push_back("URI:" + text(g->d.uniformResourceIdentifier));
    else if (g->type == GEN_IPADD) {
      const std::string raw = text(g->d.iPAddress);
      char address[INET6_ADDRSTRLEN] = "";
      if (raw.size() == 4 || raw.size() == 16)
        ::inet_ntop(raw.size() == 4 ? AF_INET : AF_INET6, raw.data(), address, sizeof address);
      names.push_back(std::string("IP:") + address);
    }
  }
  GENERAL_NAMES_free(sans);
  X509_free(cert);
  return names;
}

IoStatus Stream::wait_readable(int timeout_ms) {
  if (fd_ < 0) return IoStatus::Closed;
  if (has_buffered()) return IoStatus::Ok;
  return fill(timeout_ms);
}

IoStatus Stream::receive_header(Msg &type, std::uint32_t &length, int timeout_ms, std::uint32_t max_frame) {
  if (fd_ < 0) return IoStatus::Closed;
  oversized_ = false;
  char header[HEADER_SIZE];
  // The magic and version first: a peer of another version may send a
  // frame shorter than our header.
  IoStatus status = read_all(header, 8, timeout_ms);
  if (status == IoStatus::Ok && std::memcmp(header, MAGIC, 4) != 0) return refuse("bytes that are no frame of this protocol");
  if (status == IoStatus::Ok && static_cast<std::uint8_t>(header[4]) != VERSION) {
    peer_version_ = static_cast<std::uint8_t>(header[4]);
    return refuse("the peer speaks wire protocol version " + std::to_string(peer_version_) + ", this end version " +
                  std::to_string(VERSION) + "; both ends must run the same release");
  }
  if (status == IoStatus::Ok) status = read_all(header + 8, HEADER_SIZE - 8, timeout_ms);
  if (status != IoStatus::Ok) return status;
  std::uint32_t seq = 0;
  switch (decode_header(header, max_frame, type, length, seq)) {
    case HeaderStatus::Ok: break;
    case HeaderStatus::TooLarge:
      oversized_ = true;
      problem_ = "a frame of " + std::to_string(length) + " bytes, more than the " + std::to_string(max_frame) +
                 " this end takes";
      // A request that is due keeps its number: the refusal answers it.
      if (!is_answer(type) && seq == peer_requests_ + 1) {
        peer_requests_ = receiving_seq_ = seq;
        return IoStatus::Protocol;
      }
      peer_unreadable_ = true;
      return IoStatus::Protocol;
    default: return refuse("bytes that are no frame of this protocol");
  }
  receiving_seq_ = seq;
  last_arrival_ = std::chrono::steady_clock::now();
  return in_order(type, seq) ? IoStatus::Ok : IoStatus::Protocol;
}

IoStatus Stream::receive_trailer(int timeout_ms) {
  char trailer[TRAILER_SIZE];
  IoStatus status = read_all(trailer, TRAILER_SIZE, timeout_ms);
  if (status == IoStatus::Closed) return refuse("the connection ended inside a frame");
  if (status != IoStatus::Ok) return status;
  if (decode_trailer(trailer) != receiving_seq_)
    return refuse("frame " + std::to_string(receiving_seq_) +
                  " does not end where its length says (another frame written into it?)");
  return IoStatus::Ok;
}

IoStatus Stream::send_parts(Msg type, const std::vector<std::pair<const char *, std::size_t>> &parts, int timeout_ms) {
  if (fd_ < 0) return IoStatus::Closed;
  std::size_t total = 0;
  for (const auto &p : parts) total += p.second;
  if (total > UINT32_MAX) return IoStatus::Protocol;
  // The header and every part in one gathered write, each from where it lies.
  std::string header = frame_header(type, static_cast<std::uint32_t>(total));
  std::string trailer = frame_trailer();
  std::vector<iovec> gathered;
  gathered.reserve(parts.size() + 2);
  gathered.push_back({&header[0], header.size()});
  for (const auto &p : parts) gathered.push_back({const_cast<char *>(p.first), p.second});
  gathered.push_back({&trailer[0], trailer.size()});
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
  frame.seq = receiving_seq_;
  // Grow the payload as bytes arrive, so a frame that only claims to be large
  // costs no more memory than the bytes the peer really sent.
  frame.payload.clear();
  constexpr std::size_t step = 4u * 1024u * 1024u;
  while (frame.payload.size() < length) {
    std::size_t have = frame.payload.size();
    std::size_t chunk = std::min<std::size_t>(step, length - have);
    if (growth_check_) growth_check_(have + chunk);
    frame.payload.resize(have + chunk);
    status = read_all(&frame.payload[have], chunk, timeout_ms);
    if (status == IoStatus::Closed) return refuse("the connection ended inside a frame");
    if (status != IoStatus::Ok) return status;
  }
  return receive_trailer(timeout_ms);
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
