// How a failed wire::Status reads at the library's C entries: the error
// group and key of the error record. The one place where a status kind
// becomes the classic API's terms.
#ifndef TOLVEX_RFCLIB_STATUS_REPORT_H
#define TOLVEX_RFCLIB_STATUS_REPORT_H

#include "rfc/rfc.h"
#include "rfclib/errors.h"
#include "wire/status.h"

namespace rfclib {

struct ErrorKind {
  int group;        // the group of RFC_ERROR_INFO_EX
  const char *key;  // its key
};

inline ErrorKind error_kind(const wire::Status &status) {
  switch (status.code()) {
    case wire::StatusCode::InvalidArgument: return {RFC_ERROR_PROGRAM, KEY_INVALID_PARAMETER};
    case wire::StatusCode::Communication: return {RFC_ERROR_COMMUNICATION, KEY_COMMUNICATION};
    case wire::StatusCode::Timeout: return {RFC_ERROR_COMMUNICATION, KEY_COMMUNICATION};
    case wire::StatusCode::Protocol: return {RFC_ERROR_PROTOCOL, KEY_PROTOCOL};
    case wire::StatusCode::SystemFailure: return {RFC_ERROR_SYSTEM_FAILURE, KEY_SYSTEM_FAILURE};
    case wire::StatusCode::Ok: break;
  }
  return {RFC_OK, "RFC_OK"};
}

}  // namespace rfclib

#endif
