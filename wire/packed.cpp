/*
 * Converts decimal text to packed bytes and back through strings of digits, never through a binary
 * number, so no integer type limits the length of a field. Writing splits the text into sign and
 * digits, scales and rounds them into one digit string, measures that against the field and only
 * then touches the output. Reading checks the half-bytes first and builds the text from them
 * afterwards. Both directions begin with the same check of length and decimals, which the unsigned
 * arithmetic after it relies on.
 */
#include "wire/packed.h"

#include <algorithm>
#include <cstring>

#include "wire/types.h"

namespace wire {
namespace {

Status refuse(const std::string &message) {
  return Status::InvalidArgument(message);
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

bool blank(char c) {
  return c == ' ' || c == '\t';
}

// Length 0 has to go first, since 2 * length - 1 would wrap around; a negative count is caught
// before the cast to unsigned for the same reason.
Status check_decimals(long decimals, std::size_t length) {
  if (length == 0) return refuse("a packed field of 0 bytes holds no number");
  const std::size_t digits = 2 * length - 1;
  if (decimals < 0 || static_cast<std::size_t>(decimals) > digits)
    return refuse(std::to_string(decimals) + " decimals do not fit a packed field of " + std::to_string(length) +
                  " bytes (" + std::to_string(digits) + " digits)");
  return Status::OK();
}

}  // namespace

namespace {

// A number as text: its sign and its digits before and after the point.
struct DecimalText {
  bool negative = false;
  // Digits as typed, leading zeros included; one of the two may be empty, as in ".5" or "5.".
  std::string int_digits, frac_digits;
};

// Blanks around the number are allowed, a sign before it or a minus after
// it; an empty text is 0.
Status read_decimal(const std::string &text, DecimalText &out) {
  std::size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  if (b == e) return Status::OK();
  // Only one sign is taken off. In "-5-" the second one reaches the digit loop and is refused at
  // position 3, counted from 1 in the text as given, blanks included.
  if (text[b] == '-' || text[b] == '+') {
    out.negative = text[b] == '-';
    ++b;
  } else if (text[e - 1] == '-') {
    out.negative = true;
    --e;
  }
  bool point = false;
  for (std::size_t i = b; i < e; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      (point ? out.frac_digits : out.int_digits) += c;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return refuse(quoted(text) + " is not a number: unexpected '" + std::string(1, c) + "' at position " +
                    std::to_string(i + 1));
    }
  }
  if (out.int_digits.empty() && out.frac_digits.empty())
    return refuse(quoted(text) + " is not a number: it has no digits");
  return Status::OK();
}

// All digits of the value scaled by 10^decimals, rounded half away from
// zero, without leading zeros (empty for 0).
std::string scaled_digits(const DecimalText &number, std::size_t decimals) {
  const std::string &frac = number.frac_digits;
  std::string value = number.int_digits + frac.substr(0, std::min(frac.size(), decimals));
  value.append(decimals - std::min(frac.size(), decimals), '0');
  // The first dropped digit alone decides. "0.995" at 2 decimals starts as "099" and carries to
  // "100", which is 1.00. When the carry runs off the front, a digit is added: "9.99" at 1 decimal
  // goes from "99" to "100", and ".5" at 0 decimals from empty to "1".
  if (frac.size() > decimals && frac[decimals] >= '5') {
    std::size_t i = value.size();
    while (i > 0 && value[i - 1] == '9') value[--i] = '0';
    if (i == 0)
      value.insert(value.begin(), '1');
    else
      ++value[i - 1];
  }
  std::size_t first = value.find_first_not_of('0');
  return first == std::string::npos ? std::string() : value.substr(first);
}

// Half-bytes from the right: the sign, then the digits from the last one;
// the bytes left of them are zero.
void write_packed(const std::string &digits, bool negative, void *out, std::size_t length) {
  // The caller must have checked that digits holds at most 2 * length - 1 characters; one more
  // would move nibble below 0. "1230", negative, in 3 bytes becomes 01 23 0D.
  std::string packed(length, '\0');
  std::size_t nibble = 2 * packed.size() - 1;
  auto put = [&](unsigned v) {
    unsigned char &byte = reinterpret_cast<unsigned char &>(packed[nibble / 2]);
    // An odd nibble is the low half of its byte, an even one the high half; the other half is
    // kept.
    byte = static_cast<unsigned char>(nibble % 2 ? (byte & 0xF0) | v : (byte & 0x0F) | (v << 4));
    --nibble;
  };
  put(negative ? 0xD : 0xC);
  for (std::size_t i = digits.size(); i > 0; --i) put(static_cast<unsigned>(digits[i - 1] - '0'));
  std::memcpy(out, packed.data(), packed.size());
}

}  // namespace

Status text_to_packed(const std::string &text, int decimals, void *out, std::size_t length) {
  const long dec = decimals;
  Status status = check_decimals(dec, length);
  if (!status.ok()) return status;
  const std::size_t digits = 2 * length - 1;
  DecimalText number;
  status = read_decimal(text, number);
  if (!status.ok()) return status;
  const std::string value = scaled_digits(number, static_cast<std::size_t>(dec));
  // Measured after rounding and without leading zeros: "0007" fits one byte at 0 decimals, but
  // "9.5" rounds to "10" and does not.
  if (value.size() > digits)
    return refuse(quoted(text) + " does not fit a packed field of " + std::to_string(length) + " bytes (" +
                  std::to_string(digits) + " digits, " + std::to_string(dec) + " of them decimals)");
  // -0 is written as 0.
  write_packed(value, number.negative && !value.empty(), out, length);
  return Status::OK();
}

Status packed_to_text(const void *in, std::size_t length, int decimals, std::string &text) {
  // Cleared first, so a refusal leaves text empty.
  text.clear();
  Status status = check_decimals(decimals, length);
  if (!status.ok()) return status;
  const auto *p = static_cast<const unsigned char *>(in);
  const std::size_t digits = 2 * length - 1;

  std::string value(digits, '0');
  for (std::size_t i = 0; i < digits; ++i) {
    // Half-byte i counts from the left, the high half at even i; the sign is not among them.
    unsigned v = i % 2 ? p[i / 2] & 0xF : p[i / 2] >> 4;
    if (v > 9)
      return refuse("packed field " + hex(p, length) + " has the invalid digit " + hex(p + i / 2, 1).substr(i % 2, 1) +
                    " at byte " + std::to_string(i / 2 + 1));
    value[i] = static_cast<char>('0' + v);
  }
  unsigned sign = p[length - 1] & 0xF;
  if (sign < 0xA) return refuse("packed field " + hex(p, length) + " has no sign in its last half-byte");
  bool negative = sign == 0xB || sign == 0xD;

  std::size_t int_len = digits - static_cast<std::size_t>(decimals);
  std::size_t first = value.find_first_not_of('0');
  if (first == std::string::npos) negative = false;  // -0 reads as 0
  std::string number = negative ? "-" : "";
  // With no nonzero digit before the point, a single 0 stands there. 01 23 0D at 2 decimals gives
  // the digits "01230", int_len 3 and first 1, so "-12.30"; the digits "00050" have first 3 and
  // give "0.50".
  if (first == std::string::npos || first >= int_len)
    number += '0';
  else
    number.append(value, first, int_len - first);
  if (decimals > 0) {
    number += '.';
    number.append(value, int_len, std::string::npos);
  }
  text = std::move(number);
  return Status::OK();
}

}  // namespace wire
