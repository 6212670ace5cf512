// The payloads of calls, as rfclib and rfc-partner exchange them.
//
// Call and IndirectCall frames carry a CallRequest, IndirectUnit frames a
// CallUnit, CallReply frames a
// CallResult. Parameters and table rows travel as raw records: a name, a type
// code (wire/types.h), and the bytes. A
// table is its name, row length, row count and one block of rows. Decoding
// leaves the bytes in the frame (views), so big tables are not copied twice.
#ifndef TOLVEX_WIRE_CALL_CODEC_H
#define TOLVEX_WIRE_CALL_CODEC_H

#include <cstdint>
#include <string>
#include <vector>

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
bool decode(const std::string &payload, CallResult &result);
// A unit's call count is checked against the bytes there before anything is
// reserved; a unit of no calls decodes (the receiver refuses it).
bool decode(const std::string &payload, CallUnit &unit);

}  // namespace wire

#endif
