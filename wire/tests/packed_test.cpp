// The packed-number codec as the partner uses it directly; rfclib's
// RfcConvert* tests cover the rules through the C wrappers.
#include <gtest/gtest.h>

#include <string>

#include "wire/packed.h"
#include "wire/types.h"

using namespace wire;

TEST(Packed, TextRoundTripsWithoutTheWrappersPadding) {
  struct Case {
    const char *in;
    std::size_t length;
    int decimals;
    const char *out;
  } cases[] = {{" -12.345 ", 4, 2, "-12.35"}, {"", 3, 1, "0.0"}, {"7-", 1, 0, "-7"}, {"-0.001", 2, 2, "0.00"}};
  for (const auto &c : cases) {
    std::string bytes(c.length, '\x55');
    ASSERT_TRUE(text_to_packed(c.in, c.decimals, &bytes[0], bytes.size()).ok()) << c.in;
    std::string text = "stale";
    ASSERT_TRUE(packed_to_text(bytes.data(), bytes.size(), c.decimals, text).ok()) << c.in;
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(Packed, RefusalsAreProgramErrorsAndLeaveTheFieldAlone) {
  std::string bytes(2, '\x55');
  for (const auto &text : {"123.4", "1x", "."}) {
    Status s = text_to_packed(text, 1, &bytes[0], bytes.size());
    EXPECT_EQ(s.code(), StatusCode::InvalidArgument) << text;
    EXPECT_NE(s.text().find(text), std::string::npos) << s.text();
    EXPECT_EQ(bytes, std::string(2, '\x55')) << text;
  }
  std::string text;
  EXPECT_FALSE(packed_to_text("\x12\x34", 2, 0, text).ok());  // no sign
  EXPECT_FALSE(packed_to_text("\xA1\x2C", 2, 0, text).ok());  // a digit above 9
  EXPECT_FALSE(packed_to_text("\x1C", 1, 2, text).ok());      // more decimals than digits
  EXPECT_FALSE(text_to_packed("0", 0, &bytes[0], 0).ok());    // no field at all
  EXPECT_TRUE(text.empty());
}
