// A connected TCP stream that carries frames, every wait bounded by a timeout.
#ifndef TOLVEX_WIRE_STREAM_H
#define TOLVEX_WIRE_STREAM_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "wire/frame.h"

namespace wire {

enum class IoStatus { Ok, Timeout, Closed, Error, Protocol };
const char *io_status_text(IoStatus status);

// A connected TCP stream that sends and receives frames, every wait bounded.
class Stream {
 public:
  Stream() = default;
  explicit Stream(int fd) : fd_(fd) {}
  ~Stream();
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;
  Stream(Stream &&other) noexcept;
  Stream &operator=(Stream &&other) noexcept;

  // Resolves and connects; on failure returns false with a text a user can act on.
  bool connect(const std::string &host, const std::string &port, int timeout_ms, std::string &error);
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void close();
  // Ends the connection at once; the peer sees it closed (any thread may call it).
  void shutdown();

  IoStatus send(Msg type, const std::string &payload, int timeout_ms);
  IoStatus receive(Frame &frame, int timeout_ms, std::uint32_t max_frame = DEFAULT_MAX_FRAME);
  // A frame in parts: its header first, then its payload as the caller
  // reads it (read_exact), for payloads that go straight to their place.
  IoStatus receive_header(Msg &type, std::uint32_t &length, int timeout_ms, std::uint32_t max_frame = DEFAULT_MAX_FRAME);
  IoStatus read_exact(char *data, std::size_t n, int timeout_ms) { return read_all(data, n, timeout_ms); }
  // Sends a frame whose payload is the concatenation of parts, each sent
  // from where it lies.
  IoStatus send_parts(Msg type, const std::vector<std::pair<const char *, std::size_t>> &parts, int timeout_ms);
  // Waits until a frame starts to arrive: Ok, Timeout or Closed.
  IoStatus wait_readable(int timeout_ms);

  std::string peer_host() const;
  std::string local_host() const;

  // A point in time (steady clock) that no wait of this stream passes,
  // whatever timeout it was given: for an exchange that as a whole must end
  // in time, however the peer trickles its bytes. Ends with the scope of a
  // Deadline.
  class Deadline {
   public:
    Deadline(Stream &stream, int timeout_ms);
    ~Deadline();
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

   private:
    Stream &stream_;
    std::chrono::steady_clock::time_point previous_;
  };

 private:
  IoStatus write_all(const char *data, std::size_t n, int timeout_ms);
  IoStatus read_all(char *data, std::size_t n, int timeout_ms);
  std::chrono::steady_clock::time_point until(int timeout_ms) const;
  int fd_ = -1;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
};

}  // namespace wire

#endif
