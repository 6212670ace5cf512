// The wire protocol between rfclib and rfc-partner.
//
// A frame is a 12-byte header followed by its payload:
//   magic "TVX1" (4 bytes), protocol version (1 byte), message type (1 byte),
//   2 reserved zero bytes, payload length (4 bytes, little endian).
// Payloads are built from little-endian integers and length-prefixed byte
// strings. Decoding checks every length against what is actually there and a
// frame's length against the peer's maximum before reading it.
#ifndef TOLVEX_RFCLIB_WIRE_H
#define TOLVEX_RFCLIB_WIRE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rfclib {
namespace wire {

constexpr char MAGIC[4] = {'T', 'V', 'X', '1'};
constexpr std::uint8_t VERSION = 1;
constexpr std::size_t HEADER_SIZE = 12;
// Large enough for a call that carries a million rows of a hundred bytes.
constexpr std::uint32_t DEFAULT_MAX_FRAME = 256u * 1024u * 1024u;

enum class Msg : std::uint8_t {
  Logon = 1,        // client -> partner: connect parameters
  LogonOk = 2,      // partner -> client: attributes
  Failure = 3,      // either way: group, key, message
  Close = 4,        // client -> partner, no answer
  Abort = 5,        // either way: a text, then the connection ends
  Ping = 6,
  Pong = 7,
  Call = 8,         // synchronous call
  CallReply = 9,
  CreateTid = 10,
  TidReply = 11,
  IndirectCall = 12,  // transactional call under a TID
  ConfirmTid = 13,
  Ack = 14,
  Register = 15,      // server program registers at the gateway
  RegisterQuery = 16, // registration counters
  RegisterCancel = 17,
  Counters = 18,
  Request = 19,       // gateway -> server: an incoming call
  Reply = 20,         // server -> gateway: its answer
  Ready = 21,         // server -> gateway: waiting for calls (no answer)
};

const char *msg_name(Msg type);

struct Frame {
  Msg type = Msg::Ping;
  std::string payload;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// Builds a payload.
class Writer {
 public:
  Writer &u8(std::uint8_t v);
  Writer &u32(std::uint32_t v);
  Writer &i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  Writer &u64(std::uint64_t v);
  Writer &bytes(const void *data, std::size_t n);  // u32 length, then the bytes
  Writer &str(const std::string &s) { return bytes(s.data(), s.size()); }
  Writer &fields(const Fields &f);
  const std::string &data() const { return buffer_; }
  std::string take() { return std::move(buffer_); }

 private:
  std::string buffer_;
};

// Reads a payload. After the first read that runs past the end every further
// read gives zero values and ok() is false: callers check once at the end.
class Reader {
 public:
  Reader(const char *data, std::size_t n) : data_(data), size_(n) {}
  explicit Reader(const std::string &s) : Reader(s.data(), s.size()) {}
  std::uint8_t u8();
  std::uint32_t u32();
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint64_t u64();
  std::string str();
  // A byte string left in place: its address and length inside the payload.
  std::pair<const char *, std::size_t> view();
  Fields fields();
  bool ok() const { return ok_; }
  bool at_end() const { return ok_ && pos_ == size_; }
  std::size_t remaining() const { return ok_ ? size_ - pos_ : 0; }

 private:
  bool take(std::size_t n, const char **out);
  const char *data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

std::string field_value(const Fields &f, const std::string &key, const std::string &fallback = "");

std::string encode_header(Msg type, std::uint32_t length);

enum class HeaderStatus { Ok, BadMagic, BadVersion, TooLarge };
HeaderStatus decode_header(const char *header, std::uint32_t max_frame, Msg &type, std::uint32_t &length);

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
  bool connect(const std::string &host, const std::string &port, int timeout_ms, std::string &error,
               bool &host_unknown);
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

 private:
  IoStatus write_all(const char *data, std::size_t n, int timeout_ms);
  IoStatus read_all(char *data, std::size_t n, int timeout_ms);
  int fd_ = -1;
};

}  // namespace wire
}  // namespace rfclib

#endif
