/*
 * Checks RfcConvertCharToBcd and RfcConvertBcdToChar through the public interface, mostly from
 * tables in which each row becomes one parameterised test. A packed field holds two digits per
 * byte, except that the last half-byte is the sign, so L bytes carry 2L-1 digits. The number of
 * decimals is not stored in the field: the caller passes it to both conversions, and both must be
 * given the same value for a round trip. Buffers are filled with a marker byte before many calls,
 * so that the tests can tell what a call wrote or left alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rfc/rfc.h"

namespace {

// Returns a copy, so a test can take a key or message straight from the call. It must be read
// before another library call can replace it.
RFC_ERROR_INFO last_error() {
  RFC_ERROR_INFO e;
  RfcLastError(&e);
  return e;
}

// Puts the high half-byte first and a blank only between bytes, so {0x12, 0x3C} gives "12 3C", the
// form used in the tables.
std::string to_hex(const std::vector<unsigned char> &v) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : v) {
    if (!s.empty()) s += ' ';
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// The inverse of to_hex. A blank moves on by one character and a byte by two, so both digits of a
// byte must stand together. For "12 3C" the index goes 0, 2, 3, 5.
std::vector<unsigned char> from_hex(const std::string &s) {
  std::vector<unsigned char> v;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    v.push_back(static_cast<unsigned char>(std::stoi(s.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return v;
}

// Text to packed, then packed back to text (trimmed).
struct Encode {
  const char *text;
  int length;  // field bytes
  int decimals;
  const char *packed;  // hex
  const char *back;    // the text that the field reads as
};

class BcdEncode : public ::testing::TestWithParam<Encode> {};

// Converts the field into a 128-byte area and strips the leading blanks. The library right-aligns
// the number, so the untrimmed text must have 127 characters, with the last byte kept for the
// terminator.
std::string read_back(const std::vector<unsigned char> &field, int decimals) {
  char out[129];
  // The array has one byte more than the length passed to the library, and it is zeroed, so
  // reading it as a string stops inside the array even if no terminator is written.
  std::memset(out, 0, sizeof out);
  EXPECT_EQ(RfcConvertBcdToChar(field.data(), int(field.size()), decimals, out, 128), RFC_OK);
  std::string s(out);
  EXPECT_EQ(s.size(), 127u);  // right-aligned over the whole area
  // The test for npos matters when the text is all blanks: substr(npos) would throw, while
  // substr(s.size()) gives an empty string.
  return s.substr(s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
}

TEST_P(BcdEncode, RoundTrip) {
  Encode c = GetParam();
  // 0xEE occurs in no expected result, so a byte that the conversion fails to write shows up in
  // the hex comparison.
  std::vector<unsigned char> field(std::size_t(c.length), 0xEE);
  // The conversion takes the decimals by pointer, so it gets a copy. The later comparison with
  // c.decimals shows that the value comes back unchanged.
  int decimals = c.decimals;
  ASSERT_EQ(RfcConvertCharToBcd(c.text, int(std::strlen(c.text)), &decimals, field.data(), c.length), RFC_OK)
      << last_error().message;
  EXPECT_EQ(decimals, c.decimals);
  EXPECT_EQ(to_hex(field), c.packed);
  EXPECT_EQ(read_back(field, c.decimals), c.back);
}

// The text is scaled to the given decimals and padded with zeros on the left. "12.3" with 2
// decimals becomes the digits 1230, and in 3 bytes that is 01 23 0C. The sign is C for plus and D
// for minus, and a result of zero gets C: "-0.004" with 2 decimals rounds to 0.00 and gives 00 0C.
// "9.995" rounds up to 10.00, which still fits the five digits of 3 bytes.
INSTANTIATE_TEST_SUITE_P(
    All, BcdEncode,
    ::testing::Values(Encode{"123", 2, 0, "12 3C", "123"}, Encode{"-123", 2, 0, "12 3D", "-123"},
                      Encode{"+123", 2, 0, "12 3C", "123"}, Encode{"123-", 2, 0, "12 3D", "-123"},
                      Encode{"  -42  ", 3, 0, "00 04 2D", "-42"}, Encode{"42 ", 3, 0, "00 04 2C", "42"},
                      Encode{"12.3", 3, 2, "01 23 0C", "12.30"}, Encode{"-12.3", 3, 2, "01 23 0D", "-12.30"},
                      Encode{"12.30-", 3, 2, "01 23 0D", "-12.30"}, Encode{"0.5", 2, 2, "05 0C", "0.50"},
                      Encode{".5", 2, 2, "05 0C", "0.50"}, Encode{"5.", 2, 2, "50 0C", "5.00"},
                      Encode{"", 2, 0, "00 0C", "0"}, Encode{"   ", 2, 2, "00 0C", "0.00"},
                      Encode{"0", 1, 0, "0C", "0"}, Encode{"-0", 1, 0, "0C", "0"},
                      Encode{"-0.00", 2, 2, "00 0C", "0.00"}, Encode{"007", 2, 0, "00 7C", "7"},
                      // Rounding half away from zero.
                      Encode{"0.005", 2, 2, "00 1C", "0.01"}, Encode{"-0.005", 2, 2, "00 1D", "-0.01"},
                      Encode{"0.004", 2, 2, "00 0C", "0.00"}, Encode{"-0.004", 2, 2, "00 0C", "0.00"},
                      Encode{"1.2349", 3, 3, "01 23 5C", "1.235"}, Encode{"9.995", 3, 2, "01 00 0C", "10.00"},
                      Encode{"2.5", 1, 0, "3C", "3"}, Encode{"-2.5", 1, 0, "3D", "-3"},
                      Encode{"2.4999", 1, 0, "2C", "2"}, Encode{"99.5", 2, 0, "10 0C", "100"},
                      // Max digits: 2L-1.
                      Encode{"999999999999999", 8, 0, "99 99 99 99 99 99 99 9C", "999999999999999"},
                      Encode{"-9999999999999.99", 8, 2, "99 99 99 99 99 99 99 9D", "-9999999999999.99"},
                      Encode{"1234567890123456789012345678901", 16, 0,
                             "12 34 56 78 90 12 34 56 78 90 12 34 56 78 90 1C", "1234567890123456789012345678901"},
                      Encode{"0.123", 2, 3, "12 3C", "0.123"}, Encode{"-0.001", 2, 3, "00 1D", "-0.001"}));

// Refused texts: RFC_INVALID_PARAMETER, the field untouched, the text named.
struct Refused {
  const char *text;
  int length;
  int decimals;
};

class BcdRefuse : public ::testing::TestWithParam<Refused> {};

// Compares the whole field with its fill, so a conversion that stores some digits before it finds
// the bad character would fail here.
TEST_P(BcdRefuse, LeavesFieldUnchanged) {
  Refused c = GetParam();
  std::vector<unsigned char> field(std::size_t(c.length), 0xEE);
  int decimals = c.decimals;
  EXPECT_EQ(RfcConvertCharToBcd(c.text, int(std::strlen(c.text)), &decimals, field.data(), c.length),
            RFC_INVALID_PARAMETER);
  EXPECT_EQ(field, std::vector<unsigned char>(std::size_t(c.length), 0xEE));
  auto e = last_error();
  EXPECT_STREQ(e.key, "RFC_INVALID_PARAMETER");
  // The text must appear in double quotes in the message, exactly as it was passed in.
  EXPECT_NE(std::string(e.message).find(std::string("\"") + c.text + "\""), std::string::npos) << e.message;
}

// Decimals use up digits of the field. "10" with 2 decimals needs the four digits 1000, but 2
// bytes hold three. "999.5" without decimals fits until it is rounded to 1000, and "9.995" with 2
// decimals likewise becomes 10.00.
INSTANTIATE_TEST_SUITE_P(All, BcdRefuse,
                         ::testing::Values(
                             // Overflow of the integer part, also after rounding.
                             Refused{"1000", 2, 0}, Refused{"-1000", 2, 0}, Refused{"10", 2, 2}, Refused{"999.5", 2, 0},
                             Refused{"9.995", 2, 2}, Refused{"1000000000000000", 8, 0}, Refused{"10", 1, 0},
                             // Invalid characters.
                             Refused{"12a", 2, 0}, Refused{"abc", 2, 0}, Refused{"1.2.3", 3, 0}, Refused{"--1", 2, 0},
                             Refused{"-1-", 2, 0}, Refused{"+1-", 2, 0}, Refused{"1 2", 2, 0}, Refused{"1e5", 4, 0},
                             Refused{"1,5", 2, 1}, Refused{"-", 2, 0}, Refused{"+", 2, 0}, Refused{".", 2, 0},
                             Refused{"- 1", 2, 0}, Refused{"0x10", 2, 0}));

// Each call breaks one argument and keeps the others valid, so the refusal can come only from that
// argument.
TEST(Bcd, OtherRefusals) {
  unsigned char field[2] = {0xEE, 0xEE};
  int decimals = 4;  // more than the 3 digits of 2 bytes
  EXPECT_EQ(RfcConvertCharToBcd("1", 1, &decimals, field, 2), RFC_INVALID_PARAMETER);
  decimals = -1;
  EXPECT_EQ(RfcConvertCharToBcd("1", 1, &decimals, field, 2), RFC_INVALID_PARAMETER);
  // Back to a valid value, or the calls below would be refused for their decimals instead.
  decimals = 0;
  EXPECT_EQ(RfcConvertCharToBcd("1", 1, &decimals, nullptr, 2), RFC_INVALID_PARAMETER);
  EXPECT_EQ(RfcConvertCharToBcd("1", 1, &decimals, field, 0), RFC_INVALID_PARAMETER);
  EXPECT_EQ(RfcConvertCharToBcd("1", -1, &decimals, field, 2), RFC_INVALID_PARAMETER);
  EXPECT_EQ(RfcConvertCharToBcd(nullptr, 1, &decimals, field, 2), RFC_INVALID_PARAMETER);
  // The same field went through the refused calls above, so one check at the end covers them
  // together.
  EXPECT_EQ(field[0], 0xEE);
  EXPECT_EQ(field[1], 0xEE);
}

// A null decimals pointer counts as no decimals. The text ends at in_length or at the first NUL,
// whichever comes first.
TEST(Bcd, NullDecimalsAndNulEndTheText) {
  unsigned char field[2];
  ASSERT_EQ(RfcConvertCharToBcd("12", 2, nullptr, field, 2), RFC_OK);
  EXPECT_EQ(to_hex({field[0], field[1]}), "01 2C");
  ASSERT_EQ(RfcConvertCharToBcd("34\0zz", 5, nullptr, field, 2), RFC_OK);
  EXPECT_EQ(to_hex({field[0], field[1]}), "03 4C");
  // A null text is accepted when its length is 0 and then reads as zero. With length 1 it is
  // refused, as OtherRefusals shows.
  ASSERT_EQ(RfcConvertCharToBcd(nullptr, 0, nullptr, field, 2), RFC_OK);
  EXPECT_EQ(to_hex({field[0], field[1]}), "00 0C");
  // in_length counts: only "56" of "567".
  ASSERT_EQ(RfcConvertCharToBcd("567", 2, nullptr, field, 2), RFC_OK);
  EXPECT_EQ(to_hex({field[0], field[1]}), "05 6C");
}

// Packed to text.
struct Decode {
  const char *packed;
  int decimals;
  const char *text;  // nullptr: refused
};

class BcdDecode : public ::testing::TestWithParam<Decode> {};

// A refused field must leave an empty string in the text area, unlike the other direction, where a
// refusal leaves the output as it was.
TEST_P(BcdDecode, Text) {
  Decode c = GetParam();
  auto field = from_hex(c.packed);
  char out[32];
  std::memset(out, 'Z', sizeof out);
  RFC_RC rc = RfcConvertBcdToChar(field.data(), int(field.size()), c.decimals, out, sizeof out);
  if (c.text == nullptr) {
    EXPECT_EQ(rc, RFC_INVALID_PARAMETER);
    EXPECT_STREQ(out, "");
    EXPECT_STREQ(last_error().key, "RFC_INVALID_PARAMETER");
    return;
  }
  ASSERT_EQ(rc, RFC_OK) << last_error().message;
  // The number ends just before the terminator, with blanks before it. In the 32-byte area "-1.23"
  // gets 31 - 5 = 26 blanks.
  std::string want = std::string(sizeof out - 1 - std::strlen(c.text), ' ') + c.text;
  EXPECT_EQ(std::string(out), want);
}

// B and D read as minus, while A, C, E and F read as plus. A zero loses its minus sign in the
// text, so 00 0D reads as "0". A single byte holds one digit: 5C with 1 decimal is "0.5".
INSTANTIATE_TEST_SUITE_P(All, BcdDecode,
                         ::testing::Values(
                             // Every sign half-byte.
                             Decode{"12 3A", 0, "123"}, Decode{"12 3B", 0, "-123"}, Decode{"12 3C", 0, "123"},
                             Decode{"12 3D", 0, "-123"}, Decode{"12 3E", 0, "123"}, Decode{"12 3F", 0, "123"},
                             Decode{"12 3D", 2, "-1.23"}, Decode{"00 5C", 2, "0.05"}, Decode{"05 0C", 2, "0.50"},
                             Decode{"01 23 0D", 2, "-12.30"}, Decode{"00 0C", 0, "0"}, Decode{"00 0C", 2, "0.00"},
                             // Negative zero.
                             Decode{"00 0D", 0, "0"}, Decode{"00 0B", 1, "0.0"}, Decode{"5C", 1, "0.5"},
                             Decode{"99 99 99 99 99 99 99 9D", 0, "-999999999999999"},
                             // Invalid half-bytes: digits above 9, a digit where the sign belongs.
                             Decode{"1A 3C", 0, nullptr}, Decode{"A1 3C", 0, nullptr}, Decode{"12 FC", 0, nullptr},
                             Decode{"12 34", 0, nullptr}, Decode{"12 39", 0, nullptr}, Decode{"FF", 0, nullptr},
                             // Decimals outside 0 .. 2L-1.
                             Decode{"12 3C", 4, nullptr}, Decode{"12 3C", -1, nullptr}));

// The area must hold the number and its terminator, so the six characters of "-12.30" are refused
// with 6 bytes and fit with 7.
TEST(Bcd, TextAreaTooSmall) {
  auto field = from_hex("01 23 0D");  // -12.30: 6 characters
  char out[8];
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(RfcConvertBcdToChar(field.data(), 3, 2, out, 6), RFC_INVALID_PARAMETER);
  EXPECT_EQ(out[0], '\0');
  std::memset(out, 'Z', sizeof out);
  ASSERT_EQ(RfcConvertBcdToChar(field.data(), 3, 2, out, 7), RFC_OK);
  EXPECT_STREQ(out, "-12.30");
  EXPECT_EQ(out[7], 'Z');  // nothing past out_length
  EXPECT_EQ(RfcConvertBcdToChar(field.data(), 3, 2, out, 0), RFC_INVALID_PARAMETER);
  EXPECT_EQ(RfcConvertBcdToChar(field.data(), 3, 2, nullptr, 8), RFC_INVALID_PARAMETER);
  EXPECT_EQ(RfcConvertBcdToChar(nullptr, 3, 2, out, 8), RFC_INVALID_PARAMETER);
  // The area held "-12.30" after the accepted call, so the empty text shows that a refusal clears
  // it.
  EXPECT_STREQ(out, "");
  EXPECT_EQ(RfcConvertBcdToChar(field.data(), 0, 0, out, 8), RFC_INVALID_PARAMETER);
}

TEST(Bcd, InvalidNibbleMessageShowsTheField) {
  auto field = from_hex("1A 3C");
  char out[16];
  EXPECT_EQ(RfcConvertBcdToChar(field.data(), 2, 0, out, 16), RFC_INVALID_PARAMETER);
  EXPECT_NE(std::string(last_error().message).find("1A 3C"), std::string::npos) << last_error().message;
}

// Every value of a 2-byte field with 1 decimal survives text and back.
TEST(Bcd, ExhaustiveRoundTripOfSmallField) {
  // From -999 to 999 is the full range of the three digits in 2 bytes.
  for (int v = -999; v <= 999; ++v) {
    // Division truncates towards zero and the remainder takes the sign of v, hence the abs: -123
    // gives "-12", then ".", then "3".
    std::string text = std::to_string(v / 10) + "." + std::to_string(std::abs(v % 10));
    // From -9 to -1 the quotient is 0 and carries no sign, so the minus is added here: -5 gives
    // "0.5", then "-0.5".
    if (v < 0 && v > -10) text = "-" + text;
    unsigned char field[2];
    int decimals = 1;
    ASSERT_EQ(RfcConvertCharToBcd(text.c_str(), int(text.size()), &decimals, field, 2), RFC_OK) << text;
    char out[16];
    ASSERT_EQ(RfcConvertBcdToChar(field, 2, 1, out, 16), RFC_OK);
    std::string back(out);
    back = back.substr(back.find_first_not_of(' '));
    std::string want = v == 0 ? "0.0" : text;
    ASSERT_EQ(back, want) << v;
  }
}

}  // namespace
