/*
 * Builds the texts that callers read after a layer call, each in a fixed buffer of the calling
 * thread. Two of them are composed from library error records by emptying the buffer and then
 * appending line by line, with record fields first copied to terminated locals. The returned
 * pointers refer to these buffers, so a text lasts until the same thread writes that buffer again.
 */
#include "cal/texts.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

thread_local char cal_message[CAL_TEXT_SIZE];
thread_local char rfc_error_text[CAL_TEXT_SIZE];
thread_local char lib_version_text[CAL_TEXT_SIZE];

// Appends to a NUL-terminated buffer; vsnprintf never writes past the end,
// so an over-long name or library field is cut, not spilled.
void append(char *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));
void append(char *buffer, const char *format, ...) {
  std::size_t used = std::strlen(buffer);
  // With 1023 characters stored, only the terminator fits, so further text is dropped.
  if (used + 1 >= CAL_TEXT_SIZE) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer + used, CAL_TEXT_SIZE - used, format, args);
  va_end(args);
}

// A record field that the library did not terminate is read only within its size.
template <std::size_t N>
const char *field(char (&text)[N], char (&copy)[N + 1]) {
  // The copy is one byte longer than the field, which leaves room for the terminator even when all
  // N bytes are used.
  std::memcpy(copy, text, N);
  copy[N] = '\0';
  return copy;
}

}  // namespace

void cal_message_clear() { cal_message[0] = '\0'; }

void cal_message_set(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(cal_message, CAL_TEXT_SIZE, format, args);
  va_end(args);
}

void cal_message_copy(const char *text) {
  // Passing the text as an argument keeps any percent signs in it from being read as format
  // directives.
  std::snprintf(cal_message, CAL_TEXT_SIZE, "%s", text ? text : "");
}

const char *__cal_get_message() { return cal_message; }

const char *__cal_last_error() {
  rfc_error_text[0] = '\0';
  RFC_ERROR_INFO info;
  std::memset(&info, 0, sizeof info);
  RfcLastError(&info);
  char key[sizeof info.key + 1], status[sizeof info.status + 1];
  char message[sizeof info.message + 1], intstat[sizeof info.intstat + 1];
  append(rfc_error_text, "RFC Error Info :\n");
  append(rfc_error_text, "Key     : %s\n", field(info.key, key));
  append(rfc_error_text, "Status  : %s\n", field(info.status, status));
  append(rfc_error_text, "Message : %s\n", field(info.message, message));
  append(rfc_error_text, "Internal: %s\n", field(info.intstat, intstat));
  return rfc_error_text;
}

RFC_HANDLE __cal_open(const char *connect_string) {
  // Clearing first leaves the message empty after a successful open and gives the appends below an
  // empty start.
  cal_message_clear();
  RFC_ERROR_INFO_EX info;
  std::memset(&info, 0, sizeof info);
  RFC_HANDLE handle = RfcOpenEx(connect_string, &info);
  if (handle != RFC_HANDLE_NULL) return handle;
  char key[sizeof info.key + 1], message[sizeof info.message + 1];
  append(cal_message, "RFC Error Info :\n");
  append(cal_message, "Group    : %d\n", info.group);
  append(cal_message, "Key      : %s\n", field(info.key, key));
  append(cal_message, "Message  : %s\n", field(info.message, message));
  return RFC_HANDLE_NULL;
}

const char *__cal_lib_versions() {
  lib_version_text[0] = '\0';
  RfcGetAllLibVersions(lib_version_text, CAL_TEXT_SIZE);
  // Forces a terminator in the last byte, whatever the library wrote.
  lib_version_text[CAL_TEXT_SIZE - 1] = '\0';
  return lib_version_text;
}
