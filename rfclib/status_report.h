// How a failed wire::Status reads at the library's C entries: the error
// group and key of the error record. The one place where a status kind
// becomes the classic API's terms.
#ifndef TOLVEX_RFCLIB_STATUS_REPORT_H
#define TOLVEX_RFCLIB_STATUS_REPORT_H

#include "rfc/rfc.h"
#include "rfclib/errors.h"
#include "wire/status.h"
#include "wire/types.h"

namespace rfclib {

struct ErrorKind {
  int group;        // the group of RFC_ERROR_INFO_EX
  const char *key;  // its key
};

// The group is the one a failure frame would carry for the status, and so is
// the key, but for a wrong argument: the library has always keyed those
// RFC_INVALID_PARAMETER.
inline ErrorKind error_kind(const wire::Status &status) {
  if (status.ok()) return {RFC_OK, "RFC_OK"};
  if (status.code() == wire::StatusCode::InvalidArgument) return {RFC_ERROR_PROGRAM, KEY_INVALID_PARAMETER};
  std::int32_t group = wire::error_group(status);
  return {group, wire::group_key(group)};
}

}  // namespace rfclib

#endif
