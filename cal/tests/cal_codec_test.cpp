// Typed values: each kind's put and get on a field, held to what the text
// entry points read from the same bytes, and the record made on first need.
#include <gtest/gtest.h>

#include <string>

#include "cal/tests/support.h"
#include "types/field_types.h"

namespace {

// Gives each test its own descriptor, made by the member initializer and freed in TearDown. The
// iface and item pointers belong to the current descriptor, so a test that frees and replaces fce
// has to call field() again before using them.
class Codec : public ::testing::Test {
 protected:
  void TearDown() override {
    // The failure counter is global to the test allocator; -1 switches it off so that an armed
    // failure cannot reach a later test.
    cal_test_fail_alloc_after(-1);
    __cal_fce_free(fce);
  }
  // A structure of one field of the letter, and the interface and its item.
  void field(char letter, int length, int decimals = 0) {
    // ASSERT_EQ returns from the enclosing function and so needs a void one, which is why the
    // results go into members.
    ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "S", "F", letter, length, decimals), 0);
    iface = __cal_find_iface(fce, "S", CAL_IMPORT);
    item = __cal_iface_item(iface, "F");
  }
  std::string bytes() {
    std::size_t n = 0;
    const char *b = cal_get_bytes(iface, item, &n);
    // Built with the length, so zero bytes inside a field are kept.
    return std::string(b, n);
  }
  std::string text() {
    const char *t = __cal_get(fce, CAL_IMPORT, "S", "F");
    // A std::string must not be built from null; the marker also keeps a missing value distinct
    // from an empty text.
    return t ? t : "<none>";
  }
  cal_fce *fce = __cal_fce_new("Z_CODEC");
  cal_iface *iface = nullptr;
  cal_item *item = nullptr;
};

TEST_F(Codec, IntegersOfEveryWidthReadBackAndAsTheirText) {
  // The values probe the widths: 2147483647 is the largest signed 32-bit number, -300 does not fit
  // in one byte, and 200 would come back negative if its byte were read as signed.
  struct row {
    char letter;
    long long value;
    const char *text;
  } rows[] = {{'I', -7, "-7"}, {'I', 2147483647, "2147483647"}, {'s', -300, "-300"}, {'b', 200, "200"}};
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(1, r.letter) + " " + r.text);
    // A fresh descriptor for each row keeps F the only item of S; a second F in the same interface
    // would be a repeated name, whose items are placed anew.
    __cal_fce_free(fce);
    fce = __cal_fce_new("Z_CODEC");
    field(r.letter, 0);
    ASSERT_EQ(cal_put_integer(iface, item, r.value), 0);
    EXPECT_EQ(cal_get_integer(iface, item), r.value);
    EXPECT_EQ(text(), r.text);
  }
}

TEST_F(Codec, FloatAndPackedKeepTheirValue) {
  field('F', 8);
  ASSERT_EQ(cal_put_float(iface, item, 1.5), 0);
  // 1.5 is exact in binary, so plain equality holds.
  EXPECT_EQ(cal_get_float(iface, item), 1.5);
  EXPECT_EQ(text(), "1.500000");

  __cal_fce_free(fce);
  fce = __cal_fce_new("Z_CODEC");
  field('P', 5, 2);
  // The 6 counts the characters of the text, sign and point included.
  ASSERT_EQ(cal_put_packed(iface, item, "-12.34", 6), 0);
  char area[128];
  const char *packed = cal_get_packed(iface, item, area, sizeof area);
  ASSERT_NE(packed, nullptr);
  EXPECT_STREQ(packed, "-12.34");
  EXPECT_EQ(text(), "-12.34");
}

TEST_F(Codec, CharactersDigitsAndBytesFillTheirField) {
  struct row {
    char letter;
    int length;
    int (*put)(cal_iface *, const cal_item *, const char *, std::size_t);
    // Both are std::string so that the X row can carry its zero bytes: two bytes go in and the
    // field's other two are expected as zeros.
    std::string given, field;
  } rows[] = {
      {'C', 5, cal_put_chars, "ab", "ab   "},
      {'C', 5, cal_put_chars, "abcdefg", "abcde"},  // cut at the field
      {'N', 6, cal_put_digits, "42", "000042"},
      {'D', 8, cal_put_chars, "20240229", "20240229"},
      {'X', 4, cal_put_bytes, std::string("\x01\x00", 2), std::string("\x01\x00\x00\x00", 4)},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(1, r.letter) + " " + r.field);
    __cal_fce_free(fce);
    fce = __cal_fce_new("Z_CODEC");
    field(r.letter, r.length);
    ASSERT_EQ(r.put(iface, item, r.given.data(), r.given.size()), 0);
    EXPECT_EQ(bytes(), r.field);
  }
}

TEST_F(Codec, AWriteMakesTheRecordWithTheInitialValues) {
  ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "S", "N", 'N', 4, 0), 0);
  ASSERT_EQ(__cal_fce_interface(fce, CAL_IMPORT, "S", "I", 'I', 4, 0), 0);
  iface = __cal_find_iface(fce, "S", CAL_IMPORT);
  // Defining items alone makes no record.
  ASSERT_EQ(cal_iface_has_record(iface), 0);
  ASSERT_EQ(cal_put_integer(iface, __cal_iface_item(iface, "I"), 5), 0);
  EXPECT_EQ(cal_iface_has_record(iface), 1);
  std::size_t n = 0;
  const char *digits = cal_get_bytes(iface, __cal_iface_item(iface, "N"), &n);
  EXPECT_EQ(std::string(digits, n), "0000");  // the NUMC's initial value, not zero bytes
}

TEST_F(Codec, ARecordThatCannotBeHadFailsTheWrite) {
  field('I', 4);
  // Armed only after field(), which needs memory itself; 0 makes the very next cal_calloc fail,
  // once.
  cal_test_fail_alloc_after(0);
  EXPECT_EQ(cal_put_integer(iface, item, 1), -1);
  EXPECT_EQ(cal_iface_has_record(iface), 0);
}

}  // namespace
