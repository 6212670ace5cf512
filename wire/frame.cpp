/*
 * Turns numbers, strings and field lists into payload bytes and back, and wraps payloads in a
 * header and a trailer. Writer appends and returns itself, so calls chain in wire order; Reader
 * must take the values in that same order, as nothing in the bytes tells their types. A receiver
 * decodes the fixed-size header first, learns the payload's length from it, and can then check the
 * trailer against the header's number.
 */
#include "wire/frame.h"

#include <cstring>

namespace wire {

// The switch has no default, so a compiler can warn when a new Msg lacks a name. A type byte from
// the wire that is no Msg falls through to UNKNOWN.
const char *msg_name(Msg type) {
  switch (type) {
    case Msg::Logon: return "LOGON";
    case Msg::LogonOk: return "LOGON-OK";
    case Msg::Failure: return "FAILURE";
    case Msg::Close: return "CLOSE";
    case Msg::Abort: return "ABORT";
    case Msg::Ping: return "PING";
    case Msg::Pong: return "PONG";
    case Msg::Call: return "CALL";
    case Msg::CallReply: return "CALL-REPLY";
    case Msg::CreateTid: return "CREATE-TID";
    case Msg::TidReply: return "TID-REPLY";
    case Msg::IndirectCall: return "INDIRECT-CALL";
    case Msg::ConfirmTid: return "CONFIRM-TID";
    case Msg::Ack: return "ACK";
    case Msg::Register: return "REGISTER";
    case Msg::RegisterQuery: return "REGISTER-QUERY";
    case Msg::RegisterCancel: return "REGISTER-CANCEL";
    case Msg::Counters: return "COUNTERS";
    case Msg::Request: return "REQUEST";
    case Msg::Reply: return "REPLY";
    case Msg::Ready: return "READY";
    case Msg::IndirectUnit: return "INDIRECT-UNIT";
    case Msg::RequestUnit: return "REQUEST-UNIT";
  }
  return "UNKNOWN";
}

// ---- payloads ---------------------------------------------------------------

Writer &Writer::u8(std::uint8_t v) {
  buffer_.push_back(static_cast<char>(v));
  return *this;
}

// Shifts put the low byte first whatever the host's byte order: 0x01020304 is written as 04 03 02
// 01.
Writer &Writer::u32(std::uint32_t v) {
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
               static_cast<char>(v >> 24)};
  buffer_.append(b, 4);
  return *this;
}

Writer &Writer::u64(std::uint64_t v) {
  u32(static_cast<std::uint32_t>(v));
  return u32(static_cast<std::uint32_t>(v >> 32));
}

// The length prefix has 32 bits, so n must fit in them. With n of 0 data is not touched and may be
// null.
Writer &Writer::bytes(const void *data, std::size_t n) {
  u32(static_cast<std::uint32_t>(n));
  if (n) buffer_.append(static_cast<const char *>(data), n);
  return *this;
}

Writer &Writer::fields(const Fields &f) {
  u32(static_cast<std::uint32_t>(f.size()));
  for (const auto &kv : f) str(kv.first).str(kv.second);
  return *this;
}

// Two statements, because the order of two reads within one expression is not fixed, and the low
// half comes first.
std::uint64_t Reader::u64() {
  std::uint64_t low = u32();
  std::uint64_t high = u32();
  return low | high << 32;
}

// A failed length read gives 0, but take still fails then, since ok_ stays false. A null pointer
// therefore marks failure, while an empty string in a payload keeps its address.
std::pair<const char *, std::size_t> Reader::view() {
  std::uint32_t n = u32();
  const char *p;
  if (!take(n, &p)) return {nullptr, 0};
  return {p, n};
}

std::string Reader::str() {
  auto v = view();
  return v.first ? std::string(v.first, v.second) : std::string();
}

Fields Reader::fields() {
  Fields f;
  std::uint32_t n = u32();
  // Each pair needs at least 8 bytes, so a count beyond that is a lie.
  if (n > remaining() / 8) {
    // Clearing ok_ makes the later reads fail too, so the caller's one check at the end sees the
    // bad count.
    ok_ = false;
    return f;
  }
  for (std::uint32_t i = 0; i < n && ok_; ++i) {
    std::string k = str();
    std::string v = str();
    f.emplace_back(std::move(k), std::move(v));
  }
  return f;
}

// The first pair with the key wins when a key is given twice. A key with an empty value returns
// that empty value, not the fallback.
std::string field_value(const Fields &f, const std::string &key, const std::string &fallback) {
  for (const auto &kv : f)
    if (kv.first == key) return kv.second;
  return fallback;
}

// ---- frames -------------------------------------------------------------------

std::string encode_header(Msg type, std::uint32_t length, std::uint32_t seq) {
  // MAGIC has no terminating zero, so its length must be given.
  std::string h(MAGIC, 4);
  h.push_back(static_cast<char>(VERSION));
  h.push_back(static_cast<char>(type));
  h.push_back('\0');
  h.push_back('\0');
  Writer w;
  w.u32(seq).u32(length);
  h += w.data();
  return h;
}

// The complement of the number: a header written into a frame, whose number
// may stand where the trailer is due, does not pass for it.
std::string encode_trailer(std::uint32_t seq) {
  Writer w;
  w.u32(~seq);
  return w.take();
}

// Complementing twice gives the number back: for 1 the trailer is FE FF FF FF, read as 0xFFFFFFFE,
// whose complement is 1.
std::uint32_t decode_trailer(const char *trailer) { return ~Reader(trailer, TRAILER_SIZE).u32(); }

std::string encode_frame(Msg type, const std::string &payload, std::uint32_t seq) {
  return encode_header(type, static_cast<std::uint32_t>(payload.size()), seq) + payload + encode_trailer(seq);
}

// header must hold HEADER_SIZE bytes. BadMagic sets none of the outputs and BadVersion only
// version; TooLarge sets them all, so the caller can still name the frame it refuses. The type
// byte is not checked against the known messages.
HeaderStatus decode_header(const char *header, std::uint32_t max_frame, Msg &type, std::uint32_t &length,
                           std::uint32_t &seq, std::uint8_t *version) {
  if (std::memcmp(header, MAGIC, 4) != 0) return HeaderStatus::BadMagic;
  if (version) *version = static_cast<std::uint8_t>(header[4]);
  if (static_cast<std::uint8_t>(header[4]) != VERSION) return HeaderStatus::BadVersion;
  type = static_cast<Msg>(static_cast<std::uint8_t>(header[5]));
  Reader r(header + 8, 8);
  seq = r.u32();
  length = r.u32();
  if (length > max_frame) return HeaderStatus::TooLarge;
  return HeaderStatus::Ok;
}

bool is_answer(Msg type) {
  switch (type) {
    case Msg::LogonOk:
    case Msg::Failure:
    case Msg::Pong:
    case Msg::CallReply:
    case Msg::TidReply:
    case Msg::Ack:
    case Msg::Counters:
    case Msg::Reply:
      return true;
    default:
      return false;
  }
}

// Close, Abort and Ready are requests by is_answer, yet nothing comes back for them, so a sender
// waiting after one would wait in vain.
bool awaits_answer(Msg type) { return !is_answer(type) && type != Msg::Close && type != Msg::Abort && type != Msg::Ready; }

}  // namespace wire
