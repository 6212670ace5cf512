// The field types as the layer uses them: each row of the field types' table
// (types/field_types.h: letter, code, length, alignment, initial value) with
// the layer's own conversion of its kind between a field's bytes and a text.
// Descriptors, values and discovery read every rule from here.
#ifndef TOLVEX_CAL_TYPES_H
#define TOLVEX_CAL_TYPES_H

#include <cstddef>

#include "rfc/rfc.h"

struct cal_item;

struct cal_type {
  char letter;        // as listings show it ('s' INT2, 'b' INT1); definitions may use either case
  int code;           // the library's type code
  int fixed_length;   // bytes of every field of the type; 0: the definition gives them
  int alignment;      // a field placed by the layer starts at a multiple of this
  bool has_decimals;  // only packed numbers keep the decimals they are given
  // Writes a NUL-terminated text into the field (for X: a block of exactly
  // the field's length); the empty text writes the initial value.
  void (*put)(const cal_item *item, unsigned char *field, const char *text);
  // The field as text: *length bytes at the result, which points into the
  // field or into scratch (at least CAL_TYPE_SCRATCH bytes); not
  // NUL-terminated.
  const char *(*get)(const cal_item *item, const unsigned char *field, char *scratch, std::size_t *length);
};

constexpr int CAL_TYPE_SCRATCH = 512;

// The type of a definition's letter; any unknown letter is character text.
const cal_type &cal_type_of_letter(char letter);
// The type of a type code; nullptr for a code that is no field type.
const cal_type *cal_type_of_code(int code);

// Writes the type's initial value into the item's field.
void cal_put_initial(const cal_item *item, unsigned char *field);

// Decimal digits of v ending just before end: the text "%d" gives. Returns
// its first character.
char *cal_decimal(long long v, char *end);

#endif
