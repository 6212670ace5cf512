// The payloads of calls, as rfclib and rfc-partner exchange them.
//
// Call and IndirectCall frames carry a CallRequest, IndirectUnit frames a
// CallUnit, CallReply frames a CallResult, Failure frames a FailureReport. Parameters and table rows travel as raw records: a name, a type
// code (wire/types.h), and the bytes. A
// table is its name, row length, row count and one block of rows. Decoding
// leaves the bytes in the frame (views), so big tables are not copied twice.
#ifndef TOLVEX_WIRE_CALL_CODEC_H
#define TOLVEX_WIRE_CALL_CODEC_H

#include <cstdint>
#include <string>
#include <vector>

#include "wire/frame.h"
#include "wire/types.h"

namespace wire {

// Bytes inside a frame's payload (or any buffer that outlives the view).
struct Bytes {
  const char *data = nullptr;
  std::size_t size = 0;
  std::string str() const { return data ? std::string(data, size) : std::string(); }
};

struct Param {
  std::string name;
  std::uint32_t type = 0;
  std::uint32_t length = 0;  // for a wanted export: the caller's buffer length
  Bytes value;               // for a sent parameter
};

struct Table {
  std::string name;
  std::uint32_t row_length = 0;
  std::uint32_t rows = 0;
  Bytes data;  // rows * row_length bytes
};

struct CallRequest {
  std::string function;
  std::string tid;  // IndirectCall only
  std::vector<Param> imports;
  std::vector<Param> exports;  // wanted: name, type, length
  std::vector<Table> tables;
};

// Several transactional calls under one TID, executed in order and as one:
// all of them or none. Each call's tid is the unit's once decoded.
struct CallUnit {
  std::string tid;
  std::vector<CallRequest> calls;
};

enum class CallStatus : std::uint8_t { Ok = 0, Exception = 1, SystemFailure = 2 };

struct CallResult {
  CallStatus status = CallStatus::Ok;
  std::string key;      // exception name, or the failure's key
  std::string message;  // what happened, for the caller's last error
  std::vector<Param> exports;
  std::vector<Table> tables;
};

// The payload of a request or a result; the views in the structs must be
// valid meanwhile.
std::string encode(const CallRequest &request);
std::string encode(const CallResult &result);
std::string encode(const CallUnit &unit);

// The same payload as encode(result), as parts to send one after another
// (Stream::send_parts): table rows are not copied. The parts point into
// head and into the result's views.
using Parts = std::vector<std::pair<const char *, std::size_t>>;
Parts encode_parts(const CallResult &result, std::string &head);

// Decoding fails on any length that the payload does not hold, a table whose
// block is not rows * row_length bytes, or trailing bytes.
bool decode(const std::string &payload, CallRequest &request);
// Through decode_result, with the views in the payload.
bool decode(const std::string &payload, CallResult &result);

// The one reading of a CallResult payload (CallReply and Reply frames), for
// every reader of it. In is the payload's source: a Reader over the whole
// payload, or a PayloadStream (wire/payload_stream.h) over the stream as the
// bytes arrive. Out takes each part as it is read, and false from it ends
// the reading:
//   bool head(CallStatus status, std::string &key, std::string &message);
//   bool export_value(const std::string &name, std::uint32_t type,
//                     std::uint32_t length, In &in, std::uint32_t size);
//   bool table(const std::string &name, std::uint32_t row_length,
//              std::uint32_t rows, In &in, std::uint32_t size);
// export_value and table take exactly size bytes from in, which holds them.
// Every count is checked against the bytes left before anyone reserves for
// it, and a table's size against its rows.
template <class In, class Out>
bool decode_result(In &in, Out &out) {
  std::uint8_t status = in.u8();
  if (!in.ok() || status > static_cast<std::uint8_t>(CallStatus::SystemFailure)) return false;
  std::string key, message, name;
  in.str(key);
  in.str(message);
  if (!in.ok() || !out.head(static_cast<CallStatus>(status), key, message)) return false;
  // An export is at least its name's length, type, length and value's length.
  std::uint32_t count = in.u32();
  if (!in.ok() || count > in.remaining() / 16) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    in.str(name);
    std::uint32_t type = in.u32(), length = in.u32(), size = in.u32();
    if (!in.fits(size) || !out.export_value(name, type, length, in, size)) return false;
  }
  // A table is at least its name's length, row length, rows and size.
  count = in.u32();
  if (!in.ok() || count > in.remaining() / 16) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    in.str(name);
    std::uint32_t row_length = in.u32(), rows = in.u32(), size = in.u32();
    if (!in.ok() || static_cast<std::uint64_t>(row_length) * rows != size || (row_length == 0 && rows != 0) ||
        !in.fits(size) || !out.table(name, row_length, rows, in, size))
      return false;
  }
  return in.at_end();
}

// A Failure frame's payload: the error group (wire/types.h), its key and
// what happened. Every end that reports a failure writes it here.
struct FailureReport {
  std::int32_t group = 0;
  std::string key;
  std::string message;
};
std::string encode(const FailureReport &failure);
// The key is the group's own (group_key) when none is given.
std::string encode_failure(std::int32_t group, const std::string &message);
// Bytes after the message are allowed (a later release may add fields).
bool decode(const std::string &payload, FailureReport &failure);
// A unit's call count is checked against the bytes there before anything is
// reserved; a unit of no calls decodes (the receiver refuses it).
bool decode(const std::string &payload, CallUnit &unit);

}  // namespace wire

#endif
