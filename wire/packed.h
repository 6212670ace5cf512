// Packed numbers, as TYPE_PACKED fields hold them.
//
// Layout: two decimal digits a byte, high half-byte first; the last half-byte
// is the sign, 0xC when written for positive numbers and zero, 0xD for
// negative ones. On reading, 0xA, 0xC, 0xE and 0xF are positive and 0xB and
// 0xD negative. A field of L bytes holds 2L-1 digits, the last `decimals` of
// them after the decimal point; decimals may be 0 to 2L-1.
//
// Text to packed: blanks (and tabs) around the text are ignored, then an
// optional sign: a leading '-' or '+', or a trailing '-'; then digits with at
// most one '.', at least one digit. The empty or all-blank text is 0. More
// fraction digits than `decimals` are rounded half away from zero (0.005 at 2
// decimals is 0.01, -0.005 is -0.01); a number that rounds to zero is written
// positive. Anything else is refused rather than guessed at: an invalid
// character, or a number whose integer part (after rounding) does not fit the
// field. Silently cutting high digits would turn a wrong amount into another
// plausible one.
//
// Packed to text: '-' for negative numbers only, the decimal point only when
// decimals > 0, at least one integer digit, no leading zeros ("0.50",
// "-12.30", "0"); negative zero reads "0". An invalid half-byte (a digit
// above 9 or a sign below 0xA) is refused.
//
// A refusal is an invalid-argument Status whose text names the value.
#ifndef TOLVEX_WIRE_PACKED_H
#define TOLVEX_WIRE_PACKED_H

#include <cstddef>
#include <string>

#include "wire/status.h"

namespace wire {

// Writes the text's number into the length bytes at out; on a refusal out is
// unchanged. A field of 0 bytes is refused.
Status text_to_packed(const std::string &text, int decimals, void *out, std::size_t length);

// The text of the packed number of length bytes at in.
Status packed_to_text(const void *in, std::size_t length, int decimals, std::string &text);

}  // namespace wire

#endif
