// A stream's life: connecting, moving, closing, its deadlines and its peer.
#include "wire/stream.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "wire/stream_wait.h"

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

Stream::~Stream() { close(); }

// The members have their default values by now, so the close() in the assignment finds nothing to
// release.
Stream::Stream(Stream &&other) noexcept { *this = std::move(other); }

// The connection held so far is closed before the other's is taken over. Descriptor and SSL object
// then have one owner: the source is left with -1 and null, so its destructor closes nothing.
// Without the self-check, close() would end the very connection being moved.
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
    // The source's buffer pointer is null after the move, so its positions must say that nothing
    // is buffered.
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
    // TLS ends before the descriptor is closed, as the close_notify still has to go out through
    // it.
    SSL_shutdown(ssl_);  // a close_notify if it fits, without waiting
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  read_pos_ = read_end_ = 0;
  // The swap gives the memory back, where clear() could keep it allocated.
  std::string().swap(ahead_);
  ahead_pos_ = 0;
  // Both fields describe the socket just closed; a new one from connect() is non-blocking and has
  // no receive timeout set.
  blocking_ = false;
  receive_timeout_ms_ = -1;
}

// Unlike close(), this keeps the descriptor, so a thread waiting on it wakes up and its number
// cannot pass to another file in the meantime. close() is still needed to release it.
void Stream::shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Stream::stop_reading() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RD);
}

std::string bare_host(const std::string &host) {
  // "[]" has nothing inside and is returned as it is.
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
  // One deadline for all addresses, counted from the end of the name lookup: with 5000 ms, a first
  // address that takes 4000 leaves 1000 for the rest.
  auto deadline = until(timeout_ms);
  error.clear();
  bool timed_out = false;
  for (addrinfo *a = list; a != nullptr; a = a->ai_next) {
    // Non-blocking, so that connect returns at once with EINPROGRESS and the wait for it can be
    // bounded.
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      // Out of descriptors, say: the reason is this side's, and it is told.
      error = "connect to partner " + host + ":" + port + " failed: no socket: " + std::strerror(errno);
      continue;
    }
    int result = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (result < 0 && errno == EINPROGRESS) {
      IoStatus status = IoStatus::Ok;
      // A socket turns writable when its connect fails, too; only SO_ERROR tells which it was. It
      // goes into errno for the message below.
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
      // Without this, Nagle's algorithm could hold a small frame back until earlier data is
      // acknowledged.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd_ = fd;
      ::freeaddrinfo(list);
      return Status::OK();
    }
    // Kept because the close that follows may change errno.
    int saved = errno;
    ::close(fd);
    error = "connect to partner " + host + ":" + port + " failed: " + std::strerror(saved);
  }
  ::freeaddrinfo(list);
  if (error.empty()) error = "connect to partner " + host + ":" + port + " failed";
  if (timed_out) return Status::Timeout(error);
  return Status::Communication(error);
}

// The earlier of the two limits: a timeout of 1000 ms inside a Deadline with 300 ms left ends
// after 300.
Clock::time_point Stream::until(int timeout_ms) const {
  return std::min(deadline_, Clock::now() + std::chrono::milliseconds(timeout_ms));
}

// Going through until(), a nested Deadline can only shorten the outer one. Each puts back the
// limit it found, so they must end in reverse order, as scopes do.
Stream::Deadline::Deadline(Stream &stream, int timeout_ms) : stream_(stream), previous_(stream.deadline_) {
  stream_.deadline_ = stream_.until(timeout_ms);
}

Stream::Deadline::~Deadline() { stream_.deadline_ = previous_; }

// Looks at the socket itself and not at what this stream has buffered, so it belongs before the
// first read. The byte stays in the kernel for whichever read comes next.
IoStatus Stream::peek_first_byte(unsigned char &byte, int timeout_ms) {
  if (fd_ < 0) return IoStatus::Closed;
  auto deadline = until(timeout_ms);
  for (;;) {
    IoStatus status = IoStatus::Ok;
    if (!wait_for(fd_, POLLIN, deadline, status)) return status;
    ssize_t r = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r == 1) return IoStatus::Ok;
    if (r == 0) return IoStatus::Closed;
    // A socket reported readable may still have nothing to give; the loop then waits again, under
    // the same deadline.
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return IoStatus::Error;
  }
}

namespace {
std::string address_text(const sockaddr_storage &a) {
  // Stays empty for an address family other than the two below.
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
  // A peer that is already gone can make getpeername fail even though the descriptor is open.
  if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0) return "";
  return address_text(a);
}

}  // namespace wire
