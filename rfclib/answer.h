// The client's reading of a call's answer (a CallReply payload), straight
// from the stream as it arrives: exports into the caller's buffers, rows into
// the caller's tables. Used by the calls and by the answer's fuzz target.
#ifndef TOLVEX_RFCLIB_ANSWER_H
#define TOLVEX_RFCLIB_ANSWER_H

#include <cstdint>
#include <string>

#include "rfc/rfc.h"
#include "wire/call_codec.h"
#include "wire/stream.h"

namespace rfclib {

struct AnswerRead {
  bool ok = false;                    // the whole payload was read and is sound
  wire::IoStatus io = wire::IoStatus::Ok;  // how the last read of the stream ended
  std::string problem;                // why a sound-looking answer was refused
};

// Reads length bytes of payload. Nothing is allocated beyond what arrived
// and a bounded step; a row longer than max_answer is refused.
AnswerRead read_answer(wire::Stream &stream, std::uint32_t length, int timeout_ms, std::uint32_t max_answer,
                       RFC_PARAMETER *importing, RFC_TABLE *tables, wire::CallResult &result);

}  // namespace rfclib

#endif
