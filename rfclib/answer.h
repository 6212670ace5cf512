// The client's reading of a call's answer (a CallReply payload), straight
// from the stream as it arrives: exports into the caller's buffers, rows into
// the caller's tables. Used by the calls and by the answer's fuzz target.
#ifndef TOLVEX_RFCLIB_ANSWER_H
#define TOLVEX_RFCLIB_ANSWER_H

#include <cstdint>
#include <string>

#include "rfc/rfc.h"
#include "wire/call_codec.h"
#include "wire/status.h"
#include "wire/stream.h"

namespace rfclib {

// Reads length bytes of payload. Nothing is allocated beyond what arrived
// and a bounded step; a row longer than max_answer is refused. Ok when the
// whole payload was read and is sound; else a timeout, or a protocol failure
// whose text says why; what names the call in the texts.
wire::Status read_answer(wire::Stream &stream, std::uint32_t length, int timeout_ms, std::uint32_t max_answer,
                         const std::string &what, RFC_PARAMETER *importing, RFC_TABLE *tables,
                         wire::CallResult &result);

}  // namespace rfclib

#endif
