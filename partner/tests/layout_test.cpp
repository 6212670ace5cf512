// The partner lays out the repository's records as the layer and the library do.
#include <gtest/gtest.h>

#include "partner/repository.h"
#include "tests/layout_vectors.h"

// Runs the shared layout vectors through the partner's alignment and length functions and compares
// offsets, type codes and record lengths with the expected ones.
TEST(Layout, SharedVectors) {
  for (const layout_vector &v : layout_vectors()) {
    std::vector<partner::Field> fields;
    std::uint32_t position = 0;
    for (const layout_field &f : v.fields) {
      partner::Field field;
      field.letter = f.letter;
      field.length = static_cast<std::uint32_t>(f.length);
      field.decimals = f.decimals;
      // The aligned offset becomes the new position before the length is added, so padding carries
      // into later offsets.
      field.offset = position = partner::aligned_offset(field.letter, position);
      position += field.length;
      EXPECT_EQ(field.offset, static_cast<std::uint32_t>(f.offset)) << v.name << " field " << fields.size();
      EXPECT_EQ(field.type_code(), static_cast<std::uint32_t>(f.code)) << v.name;
      fields.push_back(field);
    }
    EXPECT_EQ(partner::record_length(fields), static_cast<std::uint32_t>(v.record_length)) << v.name;
  }
}
