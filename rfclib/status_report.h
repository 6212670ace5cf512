// How a failed wire::Status reads at the library's C entries: the return
// code, and the error group and key of the error record. The one place where a status kind
// becomes the classic API's terms.
#ifndef TOLVEX_RFCLIB_STATUS_REPORT_H
#define TOLVEX_RFCLIB_STATUS_REPORT_H

#include "rfc/rfc.h"
#include "rfclib/errors.h"
#include "wire/status.h"
#include "wire/types.h"

namespace rfclib {

struct ErrorKind {
  RFC_RC rc;        // what an entry that returns a code returns
  int group;        // the group of RFC_ERROR_INFO_EX
  const char *key;  // the key of the error record
};

// The group is the one a failure frame would carry for the status, and so is
// the key, but for a wrong argument: the library has always keyed those
// RFC_INVALID_PARAMETER. A code of its own has only a wrong argument and a
// lack of memory; the rest fail as a whole (RFC_FAILURE).
inline ErrorKind error_kind(const wire::Status &status) {
  switch (status.code()) {
    case wire::StatusCode::Ok: return {RFC_OK, 0, "RFC_OK"};
    case wire::StatusCode::InvalidArgument: return {RFC_INVALID_PARAMETER, RFC_ERROR_PROGRAM, KEY_INVALID_PARAMETER};
    case wire::StatusCode::Resource:
      return {RFC_MEMORY_INSUFFICIENT, RFC_ERROR_RESOURCE, wire::group_key(RFC_ERROR_RESOURCE)};
    default: break;
  }
  std::int32_t group = wire::error_group(status);
  return {RFC_FAILURE, group, wire::group_key(group)};
}

}  // namespace rfclib

#endif
