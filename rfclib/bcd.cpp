// RfcConvertCharToBcd and RfcConvertBcdToChar over the protocol's packed-number
// codec (wire/packed.h, which describes the layout and the rules).
//
// The text ends at in_length or at a NUL before it. Packed to text writes the
// text RIGHT-ALIGNED: out[0 .. out_length-2] is filled with blanks, the number
// ends just before out[out_length-1], which is a NUL; callers trim the
// leading blanks. A refusal gives RFC_INVALID_PARAMETER, names the value in
// the last error and leaves `out` unchanged (packed) or the empty text.
#include <cstring>
#include <string>

#include "rfc/rfc.h"
#include "rfclib/errors.h"
#include "rfclib/status_report.h"
#include "wire/packed.h"

namespace rfclib {
namespace {

RFC_RC refuse(const char *operation, const std::string &message) {
  fail(types::failure::invalid_argument, std::string(operation) + " failed", std::string(operation) + ": " + message);
  return RFC_INVALID_PARAMETER;
}

// A refusal of the packed-number codec: its kind gives the code and the key.
RFC_RC refuse(const char *operation, const wire::Status &status) {
  ErrorKind kind = error_kind(status);
  fail(kind.kind, std::string(operation) + " failed", std::string(operation) + ": " + status.text());
  return kind.rc;
}

RFC_RC char_to_bcd(const char *in, int in_length, int *decimals, void *out, int out_length) {
  const char *op = "RfcConvertCharToBcd";
  if (out == nullptr || out_length <= 0)
    return refuse(op, "no packed field to write (length " + std::to_string(out_length) + ")");
  if (in_length < 0) return refuse(op, "negative text length " + std::to_string(in_length));
  if (in == nullptr && in_length > 0) return refuse(op, "no text");
  std::size_t n = in ? static_cast<std::size_t>(in_length) : 0;
  if (n > 0) {
    const void *nul = std::memchr(in, '\0', n);
    if (nul) n = static_cast<std::size_t>(static_cast<const char *>(nul) - in);
  }
  wire::Status status = wire::text_to_packed(std::string(in ? in : "", n), decimals ? *decimals : 0, out,
                                             static_cast<std::size_t>(out_length));
  return status.ok() ? RFC_OK : refuse(op, status);
}

RFC_RC bcd_to_char(const void *in, int in_length, int decimals, char *out, int out_length) {
  const char *op = "RfcConvertBcdToChar";
  if (out == nullptr || out_length <= 0)
    return refuse(op, "no text area to write (length " + std::to_string(out_length) + ")");
  out[0] = '\0';
  if (in == nullptr || in_length <= 0)
    return refuse(op, "no packed field to read (length " + std::to_string(in_length) + ")");
  std::string text;
  wire::Status status = wire::packed_to_text(in, static_cast<std::size_t>(in_length), decimals, text);
  if (!status.ok()) return refuse(op, status);
  const std::size_t room = static_cast<std::size_t>(out_length) - 1;
  if (text.size() > room)
    return refuse(op, "the text area of " + std::to_string(out_length) + " bytes is too small for " + text);
  std::memset(out, ' ', room - text.size());
  std::memcpy(out + (room - text.size()), text.data(), text.size());
  out[room] = '\0';
  return RFC_OK;
}

}  // namespace
}  // namespace rfclib

extern "C" RFC_RC RfcConvertCharToBcd(const char *in, int in_length, int *decimals, void *out, int out_length) {
  return rfclib::guarded("RfcConvertCharToBcd",
                         [&] { return rfclib::char_to_bcd(in, in_length, decimals, out, out_length); });
}

// The text is empty before anything can throw, so a failure leaves it empty.
extern "C" RFC_RC RfcConvertBcdToChar(const void *in, int in_length, int decimals, char *out, int out_length) {
  return rfclib::guarded("RfcConvertBcdToChar",
                         [&] { return rfclib::bcd_to_char(in, in_length, decimals, out, out_length); });
}
