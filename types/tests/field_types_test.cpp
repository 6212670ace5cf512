/*
 * Checks the table of field types from three sides: lookup by letter and by code, placement of
 * fields in a record, and storing and loading of integers. The placement test walks layout vectors
 * from a shared header and compares each field's offset and the record's length. The integer test
 * stores and loads through the same table row, so both directions are held to one width and sign.
 */
#include "types/field_types.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/layout_vectors.h"

namespace {

TEST(FieldTypes, LettersInEitherCaseAndNoneForOthers) {
  struct {
    char letter;
    std::uint32_t code;
  } const known[] = {{'C', types::CHAR}, {'c', types::CHAR}, {'D', types::DATE}, {'p', types::PACKED},
                     {'t', types::TIME}, {'X', types::RAW},  {'n', types::NUM},  {'f', types::FLOAT},
                     {'I', types::INT},  {'S', types::INT2}, {'s', types::INT2}, {'B', types::INT1}};
  for (const auto &k : known) {
    const types::field_type *t = types::of_letter(k.letter);
    ASSERT_NE(t, nullptr) << k.letter;
    EXPECT_EQ(t->code, k.code) << k.letter;
  }
  // '\xff' is negative where char is signed, so the lookup must also cope with letters below zero.
  for (char c : {' ', 'z', 'Z', '\0', '0', '\xff'}) EXPECT_EQ(types::of_letter(c), nullptr) << int(c);
  // The table's code is no field's; listings show a blank for it.
  EXPECT_EQ(types::field_of_code(types::TABLE), nullptr);
  EXPECT_EQ(types::field_of_code(11), nullptr);
  ASSERT_NE(types::of_code(types::TABLE), nullptr);
  EXPECT_EQ(types::of_code(types::TABLE)->letter, ' ');
}

// The vectors every layer lays out alike, placed by the table's rule alone.
TEST(FieldTypes, LayoutRulePlacesTheSharedVectors) {
  for (const auto &v : layout_vectors()) {
    std::uint64_t position = 0, end = 0;
    for (const auto &f : v.fields) {
      const types::field_type *t = types::of_letter(f.letter);
      ASSERT_NE(t, nullptr) << v.name;
      EXPECT_EQ(t->code, static_cast<std::uint32_t>(f.code)) << v.name;
      // A fixed_length of 0 marks a type whose length comes from the field itself, so there is
      // nothing to compare.
      if (t->fixed_length) {
        EXPECT_EQ(t->fixed_length, static_cast<std::uint32_t>(f.length)) << v.name;
      }
      position = types::aligned(*t, position);
      EXPECT_EQ(position, static_cast<std::uint64_t>(f.offset)) << v.name << " " << f.letter;
      // end stays at the last field's unpadded end, while position is aligned again for the next
      // field.
      end = position += f.length;
    }
    EXPECT_EQ(types::record_length(end, v.fields.size()), static_cast<std::uint64_t>(v.record_length)) << v.name;
  }
}

// Integers keep their low bytes; INT1 reads back unsigned, INT2 and INT signed.
TEST(FieldTypes, IntegersKeepTheirLowBytesAndTheirSign) {
  struct {
    std::uint32_t code;
    // 300 is 0x12C, so one byte keeps 0x2C, which is 44; 70000 keeps 70000 - 65536 = 4464 in two
    // bytes.
    std::int64_t stored, read;
  } const cases[] = {{types::INT1, 300, 44},          {types::INT1, -1, 255},
                     {types::INT2, 70000, 4464},      {types::INT2, -2, -2},
                     {types::INT, 0x1'0000'0005, 5},  {types::INT, INT32_MIN, INT32_MIN}};
  for (const auto &c : cases) {
    const types::field_type &t = *types::field_of_code(c.code);
    unsigned char field[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0xAA};
    types::store_integer(t, field + 1, c.stored);  // at an odd offset, as explicit placement allows
    EXPECT_EQ(types::load_integer(t, field + 1), c.read) << t.name << " " << c.stored;
    for (std::size_t i = 1 + t.fixed_length; i < 8; ++i) EXPECT_EQ(field[i], 0) << t.name << ": wrote past the field";
    EXPECT_EQ(field[0], 0) << t.name;
  }
}

}  // namespace
