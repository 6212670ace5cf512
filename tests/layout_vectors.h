// Records that the layer, the library and the partner must lay out alike:
// fields placed one after another, FLOAT at a multiple of 8, INT of 4 and
// INT2 of 2, every other type where the last field ended; a record of more
// than one field rounded up to a multiple of 8. Each side's tests run these.
#ifndef TOLVEX_TESTS_LAYOUT_VECTORS_H
#define TOLVEX_TESTS_LAYOUT_VECTORS_H

#include <vector>

struct layout_field {
  char letter;  // C D T N X P F I s b, as the layer's definitions write them
  int code;     // the type code of the letter
  int length;   // the field's bytes (the fixed length for D T F I s b)
  int decimals;
  int offset;   // where it must land
};

struct layout_vector {
  const char *name;
  std::vector<layout_field> fields;
  int record_length;
};

inline const std::vector<layout_vector> &layout_vectors() {
  static const std::vector<layout_vector> vectors = {
      {"ONE_CHAR", {{'C', 0, 10, 0, 0}}, 10},
      {"ONE_INT", {{'I', 8, 4, 0, 0}}, 4},
      {"TWO_CHARS", {{'C', 0, 1, 0, 0}, {'C', 0, 1, 0, 1}}, 8},
      {"CHAR_INT", {{'C', 0, 1, 0, 0}, {'I', 8, 4, 0, 4}}, 8},
      {"CHAR_FLOAT", {{'C', 0, 3, 0, 0}, {'F', 7, 8, 0, 8}}, 16},
      {"SMALL_NUMBERS",
       {{'b', 10, 1, 0, 0}, {'s', 9, 2, 0, 2}, {'C', 0, 1, 0, 4}, {'I', 8, 4, 0, 8}, {'F', 7, 8, 0, 16}},
       24},
      {"UNALIGNED",
       {{'P', 2, 5, 2, 0}, {'N', 6, 3, 0, 5}, {'D', 1, 8, 0, 8}, {'T', 3, 6, 0, 16}, {'X', 4, 3, 0, 22},
        {'s', 9, 2, 0, 26}},
       32},
      {"FLOAT_AFTER_FLOAT", {{'F', 7, 8, 0, 0}, {'C', 0, 1, 0, 8}, {'F', 7, 8, 0, 16}}, 24},
  };
  return vectors;
}

#endif
