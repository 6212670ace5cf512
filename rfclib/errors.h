// The calling thread's last error, as RfcLastError reports it.
#ifndef TOLVEX_RFCLIB_ERRORS_H
#define TOLVEX_RFCLIB_ERRORS_H

#include <string>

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

// Replaces the calling thread's last error. Texts are cut to the record's
// field sizes when they are reported.
void set_last_error(const std::string &key, const std::string &status, const std::string &message,
                    const std::string &internal_status = "");

// Copies src into a field of size bytes, cut to size-1 and always NUL-terminated.
void copy_field(char *dst, std::size_t size, const std::string &src);

}  // namespace rfclib

#endif
