#include "wire/stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

Stream::Stream(Stream &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Stream &Stream::operator=(Stream &&other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Stream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Stream::shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool Stream::connect(const std::string &host, const std::string &port, int timeout_ms, std::string &error) {
  close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    error = "partner host '" + host + "' service '" + port + "' unknown: " + gai_strerror(rc);
    return false;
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
      return true;
    }
    int saved = errno;
    ::close(fd);
    error = "connect to partner " + host + ":" + port + " failed: " + std::strerror(saved);
  }
  ::freeaddrinfo(list);
  if (error.empty()) error = "connect to partner " + host + ":" + port + " failed";
  return false;
}

Clock::time_point Stream::until(int timeout_ms) const {
  return std::min(deadline_, Clock::now() + std::chrono::milliseconds(timeout_ms));
}

Stream::Deadline::Deadline(Stream &stream, int timeout_ms) : stream_(stream), previous_(stream.deadline_) {
  stream_.deadline_ = stream_.until(timeout_ms);
}

Stream::Deadline::~Deadline() { stream_.deadline_ = previous_; }

IoStatus Stream::write_all(const char *data, std::size_t n, int timeout_ms) {
  auto deadline = until(timeout_ms);
  while (n > 0) {
    ssize_t w = ::send(fd_, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      data += w;
      n -= static_cast<std::size_t>(w);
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

IoStatus Stream::read_all(char *data, std::size_t n, int timeout_ms) {
  auto deadline = until(timeout_ms);
  while (n > 0) {
    ssize_t r = ::recv(fd_, data, n, MSG_DONTWAIT);
    if (r > 0) {
      data += r;
      n -= static_cast<std::size_t>(r);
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

IoStatus Stream::send(Msg type, const std::string &payload, int timeout_ms) {
  if (fd_ < 0) return IoStatus::Closed;
  std::string header = encode_header(type, static_cast<std::uint32_t>(payload.size()));
  // Small frames go out in one segment; big ones skip the copy.
  if (payload.size() <= 64 * 1024) {
    header += payload;
    return write_all(header.data(), header.size(), timeout_ms);
  }
  IoStatus status = write_all(header.data(), header.size(), timeout_ms);
  return status == IoStatus::Ok ? write_all(payload.data(), payload.size(), timeout_ms) : status;
}

IoStatus Stream::wait_readable(int timeout_ms) {
  if (fd_ < 0) return IoStatus::Closed;
  IoStatus status = IoStatus::Ok;
  return wait_for(fd_, POLLIN, until(timeout_ms), status) ? IoStatus::Ok : status;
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
  // Small parts are gathered into one write; big ones go out from where they lie.
  constexpr std::size_t big = 64 * 1024;
  std::string pending = encode_header(type, static_cast<std::uint32_t>(total));
  IoStatus status = IoStatus::Ok;
  for (std::size_t i = 0; i < parts.size() && status == IoStatus::Ok; ++i) {
    if (parts[i].second < big) {
      pending.append(parts[i].first, parts[i].second);
      continue;
    }
    status = write_all(pending.data(), pending.size(), timeout_ms);
    pending.clear();
    if (status == IoStatus::Ok) status = write_all(parts[i].first, parts[i].second, timeout_ms);
  }
  if (status == IoStatus::Ok && !pending.empty()) status = write_all(pending.data(), pending.size(), timeout_ms);
  return status;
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

std::string Stream::local_host() const {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0) return "";
  return address_text(a);
}

}  // namespace wire
