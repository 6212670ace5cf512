// The field types, one row each: the code that the library's API and the
// protocol carry, the letter that definitions and listings use, how long a
// field is, where it may start in a record, what it holds before anything is
// set, and which kind of conversion turns its bytes into a text or a script
// value and back. Every layer that needs a fact of a type reads it here; each
// layer maps a kind onto its own conversion in one place.
//
// Header only, and it includes nothing of ours, so that the library, the
// protocol, the function layer, the objects and the partner all may read it.
#ifndef TOLVEX_TYPES_FIELD_TYPES_H
#define TOLVEX_TYPES_FIELD_TYPES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace types {

// The type codes: the library's own and the protocol's bytes. A peer and
// every recorded frame rely on these numbers; they never change.
constexpr std::uint32_t CHAR = 0;
constexpr std::uint32_t DATE = 1;
constexpr std::uint32_t PACKED = 2;
constexpr std::uint32_t TIME = 3;
constexpr std::uint32_t RAW = 4;
constexpr std::uint32_t TABLE = 5;  // a table; never a field's own code
constexpr std::uint32_t NUM = 6;
constexpr std::uint32_t FLOAT = 7;
constexpr std::uint32_t INT = 8;
constexpr std::uint32_t INT2 = 9;
constexpr std::uint32_t INT1 = 10;

// How a field's bytes and its value turn into each other.
enum class conversion : unsigned char {
  text,      // characters, blank-filled, trailing blanks trimmed when read
  date,      // eight digits YYYYMMDD
  time,      // six digits HHMMSS
  digits,    // numeric text, right-aligned and zero-filled
  packed,    // packed decimal with the field's decimals
  raw,       // bytes, taken and given exactly
  floating,  // an 8-byte floating-point number
  integer,   // a binary integer of the field's length, range [min, max]
  table,     // no field: a whole table
};

// What a field holds before anything is set; it is also what an empty value
// stores, for every type.
enum class initial : unsigned char {
  blanks,       // ' ' in every byte
  zero_digits,  // '0' in every byte
  packed_zero,  // the packed form of 0
  zero_bytes,   // 0 in every byte (0 and 0.0 for numbers)
};

struct field_type {
  std::uint32_t code;
  char letter;                // as listings show it; definitions may use either case
  const char *name;           // the library's name of the type, for messages
  std::uint32_t fixed_length; // bytes of every field of the type; 0: the definition gives them
  std::uint32_t alignment;    // a field placed by the layout rule starts at a multiple of this
  bool has_decimals;          // only packed numbers keep the decimals they are given
  bool characters;            // its bytes are characters: a Unicode system gives each several
  types::initial initial;
  types::conversion conversion;
  std::int64_t min, max;      // the range of an integer; 0, 0 for every other type
};

// Indexed by code.
inline constexpr field_type FIELD_TYPES[] = {
    {CHAR, 'C', "CHAR", 0, 1, false, true, initial::blanks, conversion::text, 0, 0},
    {DATE, 'D', "DATE", 8, 1, false, true, initial::zero_digits, conversion::date, 0, 0},
    {PACKED, 'P', "BCD", 0, 1, true, false, initial::packed_zero, conversion::packed, 0, 0},
    {TIME, 'T', "TIME", 6, 1, false, true, initial::zero_digits, conversion::time, 0, 0},
    {RAW, 'X', "BYTE", 0, 1, false, false, initial::zero_bytes, conversion::raw, 0, 0},
    {TABLE, ' ', "ITAB", 0, 1, false, false, initial::zero_bytes, conversion::table, 0, 0},
    {NUM, 'N', "NUM", 0, 1, false, true, initial::zero_digits, conversion::digits, 0, 0},
    {FLOAT, 'F', "FLOAT", 8, 8, false, false, initial::zero_bytes, conversion::floating, 0, 0},
    {INT, 'I', "INT", 4, 4, false, false, initial::zero_bytes, conversion::integer, INT32_MIN, INT32_MAX},
    {INT2, 's', "INT2", 2, 2, false, false, initial::zero_bytes, conversion::integer, INT16_MIN, INT16_MAX},
    {INT1, 'b', "INT1", 1, 1, false, false, initial::zero_bytes, conversion::integer, 0, UINT8_MAX},
};
inline constexpr std::size_t TYPE_COUNT = sizeof FIELD_TYPES / sizeof FIELD_TYPES[0];

constexpr bool rows_in_code_order() {
  for (std::size_t i = 0; i < TYPE_COUNT; ++i)
    if (FIELD_TYPES[i].code != i) return false;
  return true;
}
static_assert(rows_in_code_order(), "a row's index is its code");

constexpr bool is_field(const field_type &t) { return t.conversion != conversion::table; }

// The row of a code, the table's included; nullptr for a code of no type.
constexpr const field_type *of_code(std::uint32_t code) { return code < TYPE_COUNT ? &FIELD_TYPES[code] : nullptr; }

// The field type of a code; nullptr for the table's code and any code of no type.
constexpr const field_type *field_of_code(std::uint32_t code) {
  const field_type *t = of_code(code);
  return t && is_field(*t) ? t : nullptr;
}

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Every letter's row, found once: definitions ask for each item they declare.
struct letter_index {
  unsigned char row[256];
};
constexpr letter_index index_letters() {
  letter_index index{};
  for (unsigned char &r : index.row) r = TYPE_COUNT;
  for (std::size_t i = 0; i < TYPE_COUNT; ++i) {
    if (!is_field(FIELD_TYPES[i])) continue;
    const char letter = FIELD_TYPES[i].letter;
    index.row[static_cast<unsigned char>(upper(letter))] = static_cast<unsigned char>(i);
    index.row[static_cast<unsigned char>(lower(letter))] = static_cast<unsigned char>(i);
  }
  return index;
}
inline constexpr letter_index LETTERS = index_letters();

// The field type of a definition's letter, in either case; nullptr for a
// letter of no type.
constexpr const field_type *of_letter(char letter) {
  const unsigned char row = LETTERS.row[static_cast<unsigned char>(letter)];
  return row < TYPE_COUNT ? &FIELD_TYPES[row] : nullptr;
}

// The byte that fills a field of the type before anything is set, where one
// byte does (every type but packed numbers).
constexpr char fill_byte(const field_type &t) {
  return t.initial == initial::blanks ? ' ' : t.initial == initial::zero_digits ? '0' : '\0';
}

// Where the layout rule puts a field of type t that follows position: the next
// multiple of the type's alignment.
constexpr std::uint64_t aligned(const field_type &t, std::uint64_t position) {
  return (position + t.alignment - 1) / t.alignment * t.alignment;
}

// A record's length from where its last field ends: a record of more than one
// field is rounded up to a multiple of 8, a single field keeps its own length.
constexpr std::uint64_t record_length(std::uint64_t end, std::size_t fields) {
  return fields > 1 ? (end + 7) / 8 * 8 : end;
}

// Integers are kept in the platform's representation at any offset: the low
// fixed_length bytes of v, and back with the sign when the type has one.
inline void store_integer(const field_type &t, void *field, std::int64_t v) {
  switch (t.fixed_length) {
    case 1: { auto n = static_cast<std::uint8_t>(v); std::memcpy(field, &n, sizeof n); break; }
    case 2: { auto n = static_cast<std::uint16_t>(v); std::memcpy(field, &n, sizeof n); break; }
    case 4: { auto n = static_cast<std::uint32_t>(v); std::memcpy(field, &n, sizeof n); break; }
    default: { auto n = static_cast<std::uint64_t>(v); std::memcpy(field, &n, sizeof n); break; }
  }
}

inline std::int64_t load_integer(const field_type &t, const void *field) {
  const bool sign = t.min < 0;
  switch (t.fixed_length) {
    case 1: {
      std::uint8_t n;
      std::memcpy(&n, field, sizeof n);
      return sign ? static_cast<std::int8_t>(n) : n;
    }
    case 2: {
      std::uint16_t n;
      std::memcpy(&n, field, sizeof n);
      return sign ? static_cast<std::int16_t>(n) : n;
    }
    case 4: {
      std::uint32_t n;
      std::memcpy(&n, field, sizeof n);
      return sign ? static_cast<std::int32_t>(n) : static_cast<std::int64_t>(n);
    }
    default: {
      std::int64_t n;
      std::memcpy(&n, field, sizeof n);
      return n;
    }
  }
}

}  // namespace types

#endif
