/*
 * Keeps the outcome that each thread last recorded and copies it into the API's C structures.
 * Failures go through fail, which fills gaps from the failure kind's row, and exceptions caught by
 * the guard end there as well. A success overwrites the same record, and the two C entry points at
 * the end read it back.
 */
#include "rfclib/errors.h"

#include <cstring>


namespace rfclib {
namespace {

// The initial values let a thread that has recorded nothing yet report RFC_OK.
struct LastError {
  types::failure kind = types::failure::ok;
  std::string key = "RFC_OK";
  std::string status = "no error";
  std::string message;
  std::string internal_status;
};

// One record per thread: a thread never sees another thread's error.
thread_local LastError last_error;

}  // namespace

// An empty key or status falls back to the kind's row, but the group comes from the row even when
// a key is given. The thread's record is written before info is looked at, so a null info loses
// nothing there.
void fail(types::failure kind, const std::string &status, const std::string &message, RFC_ERROR_INFO_EX *info,
          const std::string &key) {
  const types::failure_kind &row = types::failure_row(kind);
  LastError &e = last_error;
  e.kind = kind;
  e.key = key.empty() ? row.key : key;
  e.status = status.empty() ? row.status : status;
  e.message = message;
  e.internal_status.clear();
  if (info == nullptr) return;
  std::memset(info, 0, sizeof *info);
  info->group = row.group;
  copy_field(info->key, sizeof info->key, e.key);
  copy_field(info->message, sizeof info->message, message);
}

// status must not be null, as it is assigned as a C string.
void set_last_ok(const char *status) {
  LastError &e = last_error;  // one look-up of the thread's record
  e.kind = types::failure::ok;
  e.key.assign("RFC_OK");
  e.status.assign(status);
  e.message.clear();
  e.internal_status.clear();
}

void exception_to_last_error(const char *operation, std::exception_ptr exception) noexcept {
  try {
    // Rethrowing recovers the exception's type; bad_alloc has to be caught before std::exception,
    // its base.
    std::rethrow_exception(exception);
  } catch (const std::bad_alloc &) {
    // Building these texts can itself run out of memory, and an exception leaving this noexcept
    // function would end the process.
    try {
      fail(types::failure::out_of_memory, std::string(operation) + " failed", std::string(operation) + ": out of memory");
    } catch (...) {
    }
  } catch (const std::exception &e) {
    try {
      fail(types::failure::internal, std::string(operation) + " failed", std::string(operation) + ": " + e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      fail(types::failure::internal, std::string(operation) + " failed", std::string(operation) + ": internal error");
    } catch (...) {
    }
  }
}

void copy_field(char *dst, std::size_t size, const std::string &src) {
  if (size == 0) return;
  // The zero check above keeps size - 1 from wrapping. A text of 11 characters in a field of 8
  // keeps 7 and the NUL.
  std::size_t n = src.size() < size - 1 ? src.size() : size - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

}  // namespace rfclib

static int rfc_last_error(RFC_ERROR_INFO *error_info) {
  if (error_info == nullptr) return 1;
  std::memset(error_info, 0, sizeof *error_info);
  // Reading does not reset the record, so a second call reports the same error.
  const auto &e = rfclib::last_error;
  rfclib::copy_field(error_info->key, sizeof error_info->key, e.key);
  rfclib::copy_field(error_info->status, sizeof error_info->status, e.status);
  rfclib::copy_field(error_info->message, sizeof error_info->message, e.message);
  rfclib::copy_field(error_info->intstat, sizeof error_info->intstat, e.internal_status);
  return 0;
}

// The entry points: each runs under the guard (rfclib/errors.h).

extern "C" const char *RfcLastErrorKind(void) {
  return rfclib::guarded("RfcLastErrorKind", "internal", [&] { return types::failure_row(rfclib::last_error.kind).name; });
}

extern "C" int RfcLastError(RFC_ERROR_INFO *error_info) {
  return rfclib::guarded("RfcLastError", 1, [&] { return rfc_last_error(error_info); });
}
