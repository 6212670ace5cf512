// The type table and the text conversions of each type. Fields may sit at any
// offset, so numbers go through memcpy rather than typed pointers.
#include "cal/types.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cal/cal.h"

namespace {

std::size_t length_of(const cal_item *item) { return static_cast<std::size_t>(item->length); }

// Blank-filled field starting with the first min(strlen, L) characters,
// each byte written once.
void put_chars(unsigned char *field, std::size_t L, const char *text) {
  // Stops at L, so a longer text is cut and no terminator is stored: "AB" in a field of 4 becomes
  // "AB" and two blanks.
  std::size_t k = strnlen(text, L);
  std::memcpy(field, text, k);
  std::memset(field + k, ' ', L - k);
}

void put_char(const cal_item *item, unsigned char *field, const char *text) { put_chars(field, length_of(item), text); }
// An empty text is stored as zeros, the same value the type table gives as initial, rather than as
// blanks.
void put_date(const cal_item *item, unsigned char *field, const char *text) {
  put_chars(field, length_of(item), *text ? text : "00000000");
}
void put_time(const cal_item *item, unsigned char *field, const char *text) {
  put_chars(field, length_of(item), *text ? text : "000000");
}
void put_num(const cal_item *item, unsigned char *field, const char *text) {
  // Right-aligns the digits over a zero-filled field: "42" with length 5 gives "00042", while
  // "1234567" gives "12345". The characters are not checked for being digits.
  std::size_t L = length_of(item);
  if (!*text) text = "0";
  std::size_t n = strnlen(text, L);  // an over-long text keeps its first L
  std::memset(field, '0', L);
  std::memcpy(field + L - n, text, n);
}
void put_packed(const cal_item *item, unsigned char *field, const char *text) {
  if (!*text) text = "0";
  std::size_t n = std::strlen(text);
  // The conversion takes the decimals by address, so it works on a local and the item stays
  // unchanged.
  int decimals = item->decimals;
  RfcConvertCharToBcd(text, n > INT_MAX ? INT_MAX : static_cast<int>(n), &decimals, field, item->length);
}
// Copies the full field length without looking for a NUL, so the block must hold at least that
// many bytes.
void put_raw(const cal_item *item, unsigned char *field, const char *block) {
  std::memcpy(field, block, length_of(item));
}
void put_float(const cal_item *, unsigned char *field, const char *text) {
  double d = std::atof(*text ? text : "0.0");
  std::memcpy(field, &d, sizeof d);
}
void put_int(const cal_item *, unsigned char *field, const char *text) {
  auto v = static_cast<std::uint32_t>(std::atol(text));  // the low 32 bits
  std::memcpy(field, &v, sizeof v);
}
void put_int2(const cal_item *, unsigned char *field, const char *text) {
  auto v = static_cast<std::uint16_t>(std::atoi(text));  // the low 16 bits
  std::memcpy(field, &v, sizeof v);
}
void put_int1(const cal_item *, unsigned char *field, const char *text) {
  // Keeps the low 8 bits: "-1" is stored as 255 and also reads back as 255, since `get_int1`
  // treats the byte as unsigned.
  field[0] = static_cast<unsigned char>(std::atoi(text));
}

// A text ends at its first NUL, as it would as a C string.
const char *as_text(const char *text, std::size_t n, std::size_t *length) {
  *length = strnlen(text, n);
  return text;
}

// The result points into the field itself, not into scratch. It has no terminator, so it must be
// used with `length`, and it changes when the field does. With "AB" and ten blanks, one step of
// eight leaves 4 characters and two single steps leave 2.
const char *get_char(const cal_item *item, const unsigned char *field, char *, std::size_t *length) {
  const char *chars = reinterpret_cast<const char *>(field);
  std::size_t n = length_of(item);
  if (!item->keep_blanks) {
    // Names and texts are padded far: eight blanks are looked at together first.
    static const char blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (n >= 8 && std::memcmp(chars + n - 8, blanks, 8) == 0) n -= 8;
    while (n > 0 && chars[n - 1] == ' ') --n;
  }
  return as_text(chars, n, length);
}
const char *get_date_time(const cal_item *item, const unsigned char *field, char *, std::size_t *length) {
  return as_text(reinterpret_cast<const char *>(field), length_of(item), length);
}
// Skips leading zeros but keeps the last character, so "00042" gives "42" and "00000" gives "0"
// instead of an empty text. Like `get_char`, it returns a pointer into the field.
const char *get_num(const cal_item *item, const unsigned char *field, char *, std::size_t *length) {
  const char *chars = reinterpret_cast<const char *>(field);
  std::size_t L = length_of(item), skip = 0;
  while (skip + 1 < L && chars[skip] == '0') ++skip;
  return as_text(chars + skip, L - skip, length);
}
const char *get_packed(const cal_item *item, const unsigned char *field, char *scratch, std::size_t *length) {
  // One byte more than the 128 offered to the conversion, so the text is terminated even if all of
  // them are filled.
  char area[129];
  std::memset(area, 0, sizeof area);
  RfcConvertBcdToChar(field, item->length, item->decimals, area, 128);
  area[128] = '\0';
  const char *start = area;
  while (*start == ' ') ++start;
  std::size_t n = std::strlen(start);
  while (n > 0 && start[n - 1] == ' ') --n;
  // `area` ends with this function, so the trimmed text moves to the caller's scratch, which
  // outlives the return.
  std::memcpy(scratch, start, n);
  return as_text(scratch, n, length);
}
const char *get_raw(const cal_item *item, const unsigned char *field, char *, std::size_t *length) {
  *length = length_of(item);  // every byte, NULs included
  return reinterpret_cast<const char *>(field);
}
const char *get_float(const cal_item *, const unsigned char *field, char *scratch, std::size_t *length) {
  double d;
  std::memcpy(&d, field, sizeof d);
  int k = std::snprintf(scratch, CAL_TYPE_SCRATCH, "%f", d);  // 1e308 needs ~316
  return as_text(scratch, k > 0 ? std::strlen(scratch) : 0, length);
}
// The digits are written backwards from the end of scratch, so the text starts somewhere inside it
// and has no terminator; callers need both the pointer and the length.
const char *number(long long v, char *scratch, std::size_t *length) {
  char *end = scratch + CAL_TYPE_SCRATCH;
  const char *text = cal_decimal(v, end);
  *length = static_cast<std::size_t>(end - text);
  return text;
}
const char *get_int(const cal_item *, const unsigned char *field, char *scratch, std::size_t *length) {
  std::int32_t v;
  std::memcpy(&v, field, sizeof v);
  return number(v, scratch, length);
}
const char *get_int2(const cal_item *, const unsigned char *field, char *scratch, std::size_t *length) {
  // The signed type restores the sign: "65535" is stored as 0xFFFF and reads back as -1.
  std::int16_t v;
  std::memcpy(&v, field, sizeof v);
  return number(v, scratch, length);
}
const char *get_int1(const cal_item *, const unsigned char *field, char *scratch, std::size_t *length) {
  return number(field[0], scratch, length);
}

// Indexed by type code; TYPTABH (5) is no field type.
const cal_type TYPES[] = {
    {'C', TYPC, 0, 1, false, "", put_char, get_char},
    {'D', TYPDATE, 8, 1, false, "00000000", put_date, get_date_time},
    {'P', TYPP, 0, 1, true, "0", put_packed, get_packed},
    {'T', TYPTIME, 6, 1, false, "000000", put_time, get_date_time},
    {'X', TYPX, 0, 1, false, nullptr, put_raw, get_raw},
    {' ', TYPTABH, 0, 1, false, nullptr, nullptr, nullptr},
    {'N', TYPNUM, 0, 1, false, "0", put_num, get_num},
    {'F', TYPFLOAT, 8, 8, false, "0.0", put_float, get_float},
    {'I', TYPINT, 4, 4, false, "0", put_int, get_int},
    {'s', TYPINT2, 2, 2, false, "0", put_int2, get_int2},
    {'b', TYPINT1, 1, 1, false, "0", put_int1, get_int1},
};
constexpr int TYPE_COUNT = sizeof TYPES / sizeof TYPES[0];

}  // namespace

// Does not fail: a letter that is not in the table gets the TYPC entry, so a caller cannot tell an
// unknown letter from 'C'.
const cal_type &cal_type_of_letter(char letter) {
  // Every item a descriptor declares asks this: the table's letters, in
  // either case, are looked up once into a table of all 256.
  struct by_letter {
    const cal_type *type[256];
    by_letter() {
      // The default has to be filled in before the loop below, which overwrites just the slots of
      // known letters.
      for (const cal_type *&t : type) t = &TYPES[TYPC];
      for (const cal_type &t : TYPES) {
        // Skips TYPTABH, whose letter is a blank, so a blank falls back to TYPC and no entry
        // without conversions is returned.
        if (!t.put) continue;
        const unsigned char upper = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(t.letter)));
        type[upper] = type[std::tolower(upper)] = &t;
      }
    }
  };
  static const by_letter table;
  return *table.type[static_cast<unsigned char>(letter)];
}

const cal_type *cal_type_of_code(int code) {
  // Unlike the lookup by letter, this one reports failure: codes outside the table and TYPTABH
  // give nullptr, which callers have to check.
  if (code < 0 || code >= TYPE_COUNT || !TYPES[code].put) return nullptr;
  return &TYPES[code];
}

// The initial text goes through the type's own `put`, so it takes the field's length: the empty
// text of TYPC fills with blanks, the "0" of TYPNUM with zeros. TYPX and unknown codes have no
// such text and get zero bytes.
void cal_put_initial(const cal_item *item, unsigned char *field) {
  const cal_type *type = cal_type_of_code(item->type);
  if (type && type->initial)
    type->put(item, field, type->initial);
  else
    std::memset(field, 0, length_of(item));
}

char *cal_decimal(long long v, char *end) {
  // Negating as unsigned keeps the smallest long long defined, as its magnitude does not fit the
  // signed type.
  unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  // Two digits per division: every read of a number field comes here.
  static const char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  // Writes downwards from `end`, which itself is not written, and adds no terminator. The longest
  // result is 19 digits and a sign, so 20 bytes must be free before `end`.
  char *p = end;
  // For -1234 the loop writes "34" and leaves 12, the branch below puts "12" before it, and the
  // sign comes last.
  while (u >= 100) {
    const char *two = pairs + 2 * (u % 100);
    u /= 100;
    *--p = two[1];
    *--p = two[0];
  }
  // One or two digits remain here. Zero skips the loop and still yields "0".
  if (u >= 10) {
    *--p = pairs[2 * u + 1];
    *--p = pairs[2 * u];
  } else {
    *--p = static_cast<char>('0' + u);
  }
  if (v < 0) *--p = '-';
  return p;
}
