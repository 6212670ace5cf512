// The frames of the protocol between rfclib and rfc-partner.
//
// A frame is a 12-byte header followed by its payload:
//   magic "TVX1" (4 bytes), protocol version (1 byte), message type (1 byte),
//   2 reserved zero bytes, payload length (4 bytes, little endian).
// Payloads are built from little-endian integers and length-prefixed byte
// strings. Decoding checks every length against what is actually there and a
// frame's length against the peer's maximum before reading it.
#ifndef TOLVEX_WIRE_FRAME_H
#define TOLVEX_WIRE_FRAME_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wire {

constexpr char MAGIC[4] = {'T', 'V', 'X', '1'};
constexpr std::uint8_t VERSION = 1;
constexpr std::size_t HEADER_SIZE = 12;
// Large enough for an answer of ten million rows of a hundred bytes. Both
// sides grow their memory with the bytes that arrive, not with the length a
// header claims, so a generous limit costs nothing until it is used.
constexpr std::uint32_t DEFAULT_MAX_FRAME = 1024u * 1024u * 1024u;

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
  IndirectUnit = 22,  // several transactional calls under one TID, run as one
  RequestUnit = 23,   // gateway -> server: an incoming unit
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
  // Room for n more bytes, so that a payload of known size grows only once.
  void reserve(std::size_t n) { buffer_.reserve(buffer_.size() + n); }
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
  // Inline: every count and length of a payload is read here.
  std::uint8_t u8() {
    const char *p;
    return take(1, &p) ? static_cast<std::uint8_t>(*p) : 0;
  }
  std::uint32_t u32() {
    const char *p;
    if (!take(4, &p)) return 0;
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
  }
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
  bool take(std::size_t n, const char **out) {
    if (!ok_ || n > size_ - pos_) {
      ok_ = false;
      *out = nullptr;
      return false;
    }
    *out = data_ + pos_;
    pos_ += n;
    return true;
  }
  const char *data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

std::string field_value(const Fields &f, const std::string &key, const std::string &fallback = "");

std::string encode_header(Msg type, std::uint32_t length);

enum class HeaderStatus { Ok, BadMagic, BadVersion, TooLarge };
HeaderStatus decode_header(const char *header, std::uint32_t max_frame, Msg &type, std::uint32_t &length);

}  // namespace wire

#endif
