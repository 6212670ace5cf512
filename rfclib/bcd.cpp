// Packed numbers: RfcConvertCharToBcd and RfcConvertBcdToChar.
//
// Layout: two decimal digits a byte, high half-byte first; the last half-byte
// is the sign, 0xC when written for positive numbers and zero, 0xD for
// negative ones. On reading, 0xA, 0xC, 0xE and 0xF are positive and 0xB and 0xD
// negative. A field of L bytes holds 2L-1 digits, the last `decimals` of them
// after the decimal point; decimals may be 0 to 2L-1.
//
// Text to packed: blanks (and tabs) around the text are ignored, then an
// optional sign: a leading '-' or '+', or a trailing '-'; then digits with at
// most one '.', at least one digit. The empty or all-blank text is 0. The text
// ends at in_length or at a NUL before it. More fraction digits than
// `decimals` are rounded half away from zero (0.005 at 2 decimals is 0.01,
// -0.005 is -0.01); a number that rounds to zero is written positive. Anything
// else is refused rather than guessed at: an invalid character, or a number
// whose integer part (after rounding) does not fit the field, gives
// RFC_INVALID_PARAMETER, leaves `out` unchanged and names the text in the last
// error. Silently cutting high digits would turn a wrong amount into another
// plausible one.
//
// Packed to text: '-' for negative numbers only, the decimal point only when
// decimals > 0, at least one integer digit, no leading zeros ("0.50",
// "-12.30", "0"); negative zero reads "0". The text is written RIGHT-ALIGNED:
// out[0 .. out_length-2] is filled with blanks, the number ends just before
// out[out_length-1], which is a NUL; callers trim the leading blanks. An
// invalid half-byte (a digit above 9 or a sign below 0xA) or an area too small
// for the text gives RFC_INVALID_PARAMETER and the empty text.
#include <algorithm>
#include <cstring>
#include <string>

#include "../rfc/rfc.h"
#include "errors.h"

namespace rfclib {
namespace {

RFC_RC refuse(const char *operation, const std::string &message) {
  set_last_error(KEY_INVALID_PARAMETER, std::string(operation) + " failed", std::string(operation) + ": " + message);
  return RFC_INVALID_PARAMETER;
}

// The text for a message: quoted, long ones cut.
std::string quoted(const std::string &text) {
  constexpr std::size_t MAX = 60;
  if (text.size() <= MAX) return "\"" + text + "\"";
  return "\"" + text.substr(0, MAX) + "...\"";
}

std::string hex(const unsigned char *p, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  constexpr std::size_t MAX = 16;
  std::string s;
  for (std::size_t i = 0; i < n && i < MAX; ++i) {
    if (i) s += ' ';
    s += digits[p[i] >> 4];
    s += digits[p[i] & 0xF];
  }
  if (n > MAX) s += " ...";
  return s;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

RFC_RC char_to_bcd(const char *in, int in_length, int *decimals, void *out, int out_length) {
  const char *op = "RfcConvertCharToBcd";
  if (out == nullptr || out_length <= 0)
    return refuse(op, "no packed field to write (length " + std::to_string(out_length) + ")");
  if (in_length < 0) return refuse(op, "negative text length " + std::to_string(in_length));
  if (in == nullptr && in_length > 0) return refuse(op, "no text");
  const std::size_t digits = 2 * static_cast<std::size_t>(out_length) - 1;
  const long dec = decimals ? *decimals : 0;
  if (dec < 0 || static_cast<std::size_t>(dec) > digits)
    return refuse(op, std::to_string(dec) + " decimals do not fit a packed field of " + std::to_string(out_length) +
                          " bytes (" + std::to_string(digits) + " digits)");

  std::size_t n = in ? static_cast<std::size_t>(in_length) : 0;
  if (n > 0) {
    const void *nul = std::memchr(in, '\0', n);
    if (nul) n = static_cast<std::size_t>(static_cast<const char *>(nul) - in);
  }
  const std::string text(in ? in : "", n);

  std::size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;

  bool negative = false;
  std::string int_digits, frac_digits;
  if (b < e) {
    if (text[b] == '-' || text[b] == '+') {
      negative = text[b] == '-';
      ++b;
    } else if (text[e - 1] == '-') {
      negative = true;
      --e;
    }
    bool point = false;
    for (std::size_t i = b; i < e; ++i) {
      char c = text[i];
      if (c >= '0' && c <= '9') {
        (point ? frac_digits : int_digits) += c;
      } else if (c == '.' && !point) {
        point = true;
      } else {
        return refuse(op, quoted(text) + " is not a number: unexpected '" + std::string(1, c) + "' at position " +
                              std::to_string(i + 1));
      }
    }
    if (int_digits.empty() && frac_digits.empty())
      return refuse(op, quoted(text) + " is not a number: it has no digits");
  }

  // All digits of the scaled integer value, then round half away from zero.
  std::string value = int_digits + frac_digits.substr(0, std::min<std::size_t>(frac_digits.size(), dec));
  value.append(static_cast<std::size_t>(dec) - std::min<std::size_t>(frac_digits.size(), dec), '0');
  if (frac_digits.size() > static_cast<std::size_t>(dec) && frac_digits[dec] >= '5') {
    std::size_t i = value.size();
    while (i > 0 && value[i - 1] == '9') value[--i] = '0';
    if (i == 0)
      value.insert(value.begin(), '1');
    else
      ++value[i - 1];
  }
  std::size_t first = value.find_first_not_of('0');
  value = first == std::string::npos ? std::string() : value.substr(first);
  if (value.size() > digits)
    return refuse(op, quoted(text) + " does not fit a packed field of " + std::to_string(out_length) + " bytes (" +
                          std::to_string(digits) + " digits, " + std::to_string(dec) + " of them decimals)");
  if (value.empty()) negative = false;

  std::string packed(static_cast<std::size_t>(out_length), '\0');
  // Half-bytes from the right: the sign, then the digits from the last one.
  std::size_t nibble = 2 * packed.size() - 1;
  auto put = [&](unsigned v) {
    unsigned char &byte = reinterpret_cast<unsigned char &>(packed[nibble / 2]);
    byte = static_cast<unsigned char>(nibble % 2 ? (byte & 0xF0) | v : (byte & 0x0F) | (v << 4));
    --nibble;
  };
  put(negative ? 0xD : 0xC);
  for (std::size_t i = value.size(); i > 0; --i) put(static_cast<unsigned>(value[i - 1] - '0'));
  std::memcpy(out, packed.data(), packed.size());
  return RFC_OK;
}

RFC_RC bcd_to_char(const void *in, int in_length, int decimals, char *out, int out_length) {
  const char *op = "RfcConvertBcdToChar";
  if (out == nullptr || out_length <= 0)
    return refuse(op, "no text area to write (length " + std::to_string(out_length) + ")");
  out[0] = '\0';
  if (in == nullptr || in_length <= 0)
    return refuse(op, "no packed field to read (length " + std::to_string(in_length) + ")");
  const auto *p = static_cast<const unsigned char *>(in);
  const std::size_t len = static_cast<std::size_t>(in_length);
  const std::size_t digits = 2 * len - 1;
  if (decimals < 0 || static_cast<std::size_t>(decimals) > digits)
    return refuse(op, std::to_string(decimals) + " decimals do not fit a packed field of " + std::to_string(len) +
                          " bytes (" + std::to_string(digits) + " digits)");

  std::string value(digits, '0');
  for (std::size_t i = 0; i < digits; ++i) {
    unsigned v = i % 2 ? p[i / 2] & 0xF : p[i / 2] >> 4;
    if (v > 9)
      return refuse(op, "packed field " + hex(p, len) + " has the invalid digit " + hex(p + i / 2, 1).substr(i % 2, 1) +
                            " at byte " + std::to_string(i / 2 + 1));
    value[i] = static_cast<char>('0' + v);
  }
  unsigned sign = p[len - 1] & 0xF;
  if (sign < 0xA) return refuse(op, "packed field " + hex(p, len) + " has no sign in its last half-byte");
  bool negative = sign == 0xB || sign == 0xD;

  std::size_t int_len = digits - static_cast<std::size_t>(decimals);
  std::size_t first = value.find_first_not_of('0');
  if (first == std::string::npos) negative = false;  // -0 reads as 0
  std::string text = negative ? "-" : "";
  if (first == std::string::npos || first >= int_len)
    text += '0';
  else
    text.append(value, first, int_len - first);
  if (decimals > 0) {
    text += '.';
    text.append(value, int_len, std::string::npos);
  }

  const std::size_t room = static_cast<std::size_t>(out_length) - 1;
  if (text.size() > room)
    return refuse(op, "the text area of " + std::to_string(out_length) + " bytes is too small for " + text);
  std::memset(out, ' ', room - text.size());
  std::memcpy(out + (room - text.size()), text.data(), text.size());
  out[room] = '\0';
  return RFC_OK;
}

RFC_RC out_of_memory(const char *operation) {
  try {
    set_last_error(KEY_MEMORY, std::string(operation) + " failed", std::string(operation) + ": out of memory");
  } catch (...) {
  }
  return RFC_MEMORY_INSUFFICIENT;
}

}  // namespace
}  // namespace rfclib

extern "C" RFC_RC RfcConvertCharToBcd(const char *in, int in_length, int *decimals, void *out, int out_length) {
  try {
    return rfclib::char_to_bcd(in, in_length, decimals, out, out_length);
  } catch (...) {
    return rfclib::out_of_memory("RfcConvertCharToBcd");
  }
}

extern "C" RFC_RC RfcConvertBcdToChar(const void *in, int in_length, int decimals, char *out, int out_length) {
  try {
    return rfclib::bcd_to_char(in, in_length, decimals, out, out_length);
  } catch (...) {
    if (out != nullptr && out_length > 0) out[0] = '\0';
    return rfclib::out_of_memory("RfcConvertBcdToChar");
  }
}
