// The frames of the protocol between rfclib and rfc-partner.
//
// A frame is a 16-byte header, its payload and a 4-byte trailer:
//   magic "TVX1" (4 bytes), protocol version (1 byte), message type (1 byte),
//   2 reserved zero bytes, sequence number (4 bytes), payload length (4 bytes);
//   the trailer is the sequence number's complement. Integers are little endian.
// Each end numbers the requests it sends 1, 2, 3, ...; an answer carries the
// number of the request it answers. A frame out of that order (an answer
// given twice, an answer to no request) or whose trailer is not where its
// length says (a frame written into another) is a protocol error.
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
constexpr std::uint8_t VERSION = 2;
constexpr std::size_t HEADER_SIZE = 16;
constexpr std::size_t TRAILER_SIZE = 4;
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
// Answers carry the number of the request they answer; every other frame is
// a request of its sender's (Abort ends the connection, whatever its number).
bool is_answer(Msg type);
// Requests after which their sender waits for an answer.
bool awaits_answer(Msg type);

struct Frame {
  Msg type = Msg::Ping;
  std::uint32_t seq = 0;
  std::string payload;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// A little-endian 32-bit number at p: every reader of payloads and headers
// takes its numbers through here.
inline std::uint32_t load_u32(const char *p) {
  const auto *b = reinterpret_cast<const unsigned char *>(p);
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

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
    return take(4, &p) ? load_u32(p) : 0;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint64_t u64();
  std::string str();
  // The same into out, whose room a loop of reads keeps.
  void str(std::string &out) {
    auto v = view();
    out.assign(v.first ? v.first : "", v.second);
  }
  // A byte string left in place: its address and length inside the payload.
  std::pair<const char *, std::size_t> view();
  // The next n bytes left in place (no length before them).
  std::pair<const char *, std::size_t> view_of(std::size_t n) {
    const char *p;
    return take(n, &p) ? std::make_pair(p, n) : std::make_pair(static_cast<const char *>(nullptr), std::size_t(0));
  }
  // The next n bytes into out (no length before them).
  bool bytes(std::string &out, std::size_t n) {
    auto v = view_of(n);
    out.assign(v.first ? v.first : "", v.second);
    return ok_;
  }
  Fields fields();
  bool ok() const { return ok_; }
  bool at_end() const { return ok_ && pos_ == size_; }
  std::size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
  // Whether n more bytes are there; when not, the reading has failed.
  bool fits(std::size_t n) {
    if (n > remaining()) ok_ = false;
    return ok_;
  }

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

std::string encode_header(Msg type, std::uint32_t length, std::uint32_t seq);
std::string encode_trailer(std::uint32_t seq);
std::uint32_t decode_trailer(const char *trailer);
// A whole frame: header, payload, trailer.
std::string encode_frame(Msg type, const std::string &payload, std::uint32_t seq);

enum class HeaderStatus { Ok, BadMagic, BadVersion, TooLarge };
// version gets the header's version byte whatever it is (after the magic).
HeaderStatus decode_header(const char *header, std::uint32_t max_frame, Msg &type, std::uint32_t &length,
                           std::uint32_t &seq, std::uint8_t *version = nullptr);

}  // namespace wire

#endif
