// The calling thread's last error, as RfcLastError reports it, and the guard
// that keeps exceptions inside the library.
#ifndef TOLVEX_RFCLIB_ERRORS_H
#define TOLVEX_RFCLIB_ERRORS_H

#include <exception>
#include <new>
#include <string>
#include <type_traits>

#include "rfc/rfc.h"
#include "types/failures.h"

namespace rfclib {

// Keys used across the library (the "key" field of the last-error record).
constexpr const char *KEY_INVALID_HANDLE = "RFC_INVALID_HANDLE";
constexpr const char *KEY_INVALID_PARAMETER = "RFC_INVALID_PARAMETER";
constexpr const char *KEY_NOT_FOUND = "RFC_NOT_FOUND";
constexpr const char *KEY_MEMORY = "RFC_MEMORY_INSUFFICIENT";
constexpr const char *KEY_COMMUNICATION = "RFC_ERROR_COMMUNICATION";
constexpr const char *KEY_LOGON = "RFC_ERROR_LOGON_FAILURE";
constexpr const char *KEY_PROTOCOL = "RFC_ERROR_PROTOCOL";
constexpr const char *KEY_SYSTEM_FAILURE = "RFC_ERROR_SYSTEM_FAILURE";
constexpr const char *KEY_EXCEPTION = "RFC_ERROR_APPLICATION_EXCEPTION";
constexpr const char *KEY_PROGRAM = "RFC_ERROR_PROGRAM";

// Records a failure as the calling thread's last error, and in info when
// one is given: the kind's group and key (a peer's own key when it reported
// one), the status given (the kind's own when empty) and the message. The
// only way the library records a failure, so that its kind stays with it:
// callers learn it from RfcLastErrorKind(). Texts are cut to the record's
// field sizes when they are reported.
void fail(types::failure kind, const std::string &status, const std::string &message,
          RFC_ERROR_INFO_EX *info = nullptr, const std::string &key = "");
// The last error after a success: key RFC_OK, the status given, no message.
// Every call that succeeds ends here, so the texts are assigned in place.
void set_last_ok(const char *status);

// Records an exception that reached an entry point as the last error: out of
// memory for bad_alloc, a system failure naming it otherwise. Never throws.
void exception_to_last_error(const char *operation, std::exception_ptr exception) noexcept;

// Every C entry point runs its work through guarded(), so that no exception
// leaves the library: what throws (an allocation for a large table, a lock)
// becomes the failure value and the last error says why.
template <class R, class F>
R guarded(const char *operation, R failure, F &&work) noexcept {
  try {
    return work();
  } catch (...) {
    exception_to_last_error(operation, std::current_exception());
  }
  return failure;
}

// The same for work that returns a return code (RFC_MEMORY_INSUFFICIENT when
// memory ran out, RFC_FAILURE for anything else) or nothing.
template <class F>
auto guarded(const char *operation, F &&work) noexcept -> decltype(work()) {
  using R = decltype(work());
  static_assert(std::is_void<R>::value || std::is_same<R, RFC_RC>::value, "give the failure value");
  try {
    return work();
  } catch (const std::bad_alloc &) {
    exception_to_last_error(operation, std::current_exception());
    if constexpr (!std::is_void<R>::value) return RFC_MEMORY_INSUFFICIENT;
  } catch (...) {
    exception_to_last_error(operation, std::current_exception());
    if constexpr (!std::is_void<R>::value) return RFC_FAILURE;
  }
}

// Copies src into a field of size bytes, cut to size-1 and always NUL-terminated.
void copy_field(char *dst, std::size_t size, const std::string &src);

}  // namespace rfclib

#endif
