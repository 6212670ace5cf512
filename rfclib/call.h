// What the synchronous call and its two halves (async_call.cpp) share: the
// request's encoding, the reading of its answer and the result code.
#ifndef TOLVEX_RFCLIB_CALL_H
#define TOLVEX_RFCLIB_CALL_H

#include <cstdint>
#include <string>

#include "rfc/rfc.h"
#include "rfclib/connection.h"
#include "wire/call_codec.h"

namespace rfclib {

// A Call frame's payload: the imports, the names of the exports wanted and the tables.
bool encode_call(const char *function, RFC_PARAMETER *exporting, RFC_PARAMETER *importing, RFC_TABLE *tables,
                 std::string &payload);

// Reads the CallReply whose header has arrived (length bytes, then its
// trailer): exports and tables into the caller's lists. false with the last
// error set (a broken answer closes the connection); what names the call in errors.
bool read_call_reply(Connection &c, std::uint32_t length, const std::string &what, wire::CallResult &result,
                     RFC_PARAMETER *importing, RFC_TABLE *tables);

// The return code of a read answer, with the last error and the exception name set.
RFC_RC result_code(Connection &c, const wire::CallResult &result, const std::string &function, char **exception);

bool valid_function(const char *function);

}  // namespace rfclib

#endif
