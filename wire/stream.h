// A connected TCP stream that carries frames, every wait bounded by a timeout.
#ifndef TOLVEX_WIRE_STREAM_H
#define TOLVEX_WIRE_STREAM_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "wire/frame.h"
#include "wire/status.h"

struct iovec;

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

  // Resolves and connects; a failure (GROUP_COMMUNICATION) has a text a user can act on.
  Status connect(const std::string &host, const std::string &port, int timeout_ms);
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
  // Raw bytes in one gathered write, for a frame sent in pieces as it is
  // made: its header (encode_header) first, then exactly the payload bytes
  // that the header announced.
  IoStatus send_pieces(const std::vector<std::pair<const char *, std::size_t>> &pieces, int timeout_ms);
  // Waits until a frame starts to arrive: Ok, Timeout or Closed. What has
  // arrived is read in already, so the frame's receive usually needs no
  // further system call.
  IoStatus wait_readable(int timeout_ms);
  // Bytes read from the socket but not yet by the caller (a poll on fd()
  // does not see them).
  bool has_buffered() const { return read_pos_ < read_end_; }

  std::string peer_host() const;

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
  IoStatus write_gathered(::iovec *parts, std::size_t count, int timeout_ms);
  IoStatus read_all(char *data, std::size_t n, int timeout_ms);
  std::chrono::steady_clock::time_point until(int timeout_ms) const;
  // One receive that waits up to timeout_ms in the kernel, into dst (up to
  // n bytes): what it got, 0 when the peer closed, -1 with errno.
  long receive_waiting(char *dst, std::size_t n, int timeout_ms);
  IoStatus fill(int timeout_ms);
  int fd_ = -1;
  // Frames are read through one buffer per connection, so that a small frame
  // takes one receive, header and payload together.
  static constexpr std::size_t READ_BUFFER = 64 * 1024;
  std::unique_ptr<char[]> read_buffer_;
  std::size_t read_pos_ = 0, read_end_ = 0;
  bool blocking_ = false;      // the socket's O_NONBLOCK is cleared
  int receive_timeout_ms_ = -1;  // what SO_RCVTIMEO holds
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
};

}  // namespace wire

#endif
