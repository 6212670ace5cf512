// How a failed wire::Status reads at the library's C entries: its failure
// kind (types/failures.h gives the group and key) and the return code. The
// one place where a status becomes the classic API's terms.
#ifndef TOLVEX_RFCLIB_STATUS_REPORT_H
#define TOLVEX_RFCLIB_STATUS_REPORT_H

#include "rfc/rfc.h"
#include "rfclib/errors.h"
#include "types/failures.h"
#include "wire/status.h"
#include "wire/types.h"

namespace rfclib {

struct ErrorKind {
  RFC_RC rc;            // what an entry that returns a code returns
  types::failure kind;  // what the failure means
  int group;            // the group of RFC_ERROR_INFO_EX
  const char *key;      // the key of the error record
};

// Where a status met the call: while opening nothing was sent yet.
enum class Phase { open, call };

// A code of its own has only a wrong argument and a lack of memory; the rest
// fail as a whole (RFC_FAILURE).
inline ErrorKind error_kind(const wire::Status &status, Phase phase = Phase::call) {
  types::failure kind = wire::failure_of(status.code());
  if (phase == Phase::open) {
    if (status.code() == wire::StatusCode::Communication) kind = types::failure::connect_failed;
    if (status.code() == wire::StatusCode::Timeout) kind = types::failure::timeout_unsent;
  }
  RFC_RC rc = RFC_FAILURE;
  if (status.ok()) rc = RFC_OK;
  if (kind == types::failure::invalid_argument) rc = RFC_INVALID_PARAMETER;
  if (kind == types::failure::remote_resource) rc = RFC_MEMORY_INSUFFICIENT;
  const types::failure_kind &row = types::failure_row(kind);
  return {rc, kind, row.group, row.key};
}

// Records a failure before anything of a call was sent (an open, a
// registration, a login refused): the open's kind of the status, with the
// status text given; returns the code an entry gives for it.
inline RFC_RC fail_unsent(const wire::Status &status, const std::string &state, RFC_ERROR_INFO_EX *info = nullptr) {
  ErrorKind kind = error_kind(status, Phase::open);
  fail(kind.kind, state, status.text(), info);
  return kind.rc;
}

}  // namespace rfclib

#endif
