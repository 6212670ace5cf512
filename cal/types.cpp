// The text conversion of each kind of field type, and the layer's rows made
// from the field types' table. Fields may sit at any offset, so numbers go
// through memcpy rather than typed pointers.
#include "cal/types.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cal/cal.h"
#include "types/field_types.h"

namespace {

// The length must not be negative: the cast would turn -1 into a huge count for the copies and
// fills below.
std::size_t length_of(const cal_item *item) { return static_cast<std::size_t>(item->length); }

// Blank-filled field starting with the first min(strlen, L) characters,
// each byte written once.
void put_chars(unsigned char *field, std::size_t L, const char *text) {
  // The scan stops at L, so k cannot exceed L and L - k cannot wrap. With L = 5, "AB" gives k = 2
  // and three blanks; "ABCDEFG" gives k = 5 and no blank.
  std::size_t k = strnlen(text, L);
  std::memcpy(field, text, k);
  std::memset(field + k, ' ', L - k);
}

void put_char(const cal_item *item, unsigned char *field, const char *text) { put_chars(field, length_of(item), text); }
// Only the empty text is special and becomes zeros. Any other text is stored unchecked, and a
// short one is filled with blanks, not zeros.
void put_date(const cal_item *item, unsigned char *field, const char *text) {
  put_chars(field, length_of(item), *text ? text : "00000000");
}
void put_time(const cal_item *item, unsigned char *field, const char *text) {
  put_chars(field, length_of(item), *text ? text : "000000");
}
void put_num(const cal_item *item, unsigned char *field, const char *text) {
  std::size_t L = length_of(item);
  if (!*text) text = "0";
  std::size_t n = strnlen(text, L);  // an over-long text keeps its first L
  std::memset(field, '0', L);
  // Right-aligned over the zeros: with L = 5, "42" gives n = 2 and lands at offset 3 as "00042".
  // Nothing checks that the characters are digits.
  std::memcpy(field + L - n, text, n);
}
void put_packed(const cal_item *item, unsigned char *field, const char *text) {
  if (!*text) text = "0";
  std::size_t n = std::strlen(text);
  // The library takes the decimals by address, so it gets a local copy and the item's own
  // definition stays as it is.
  int decimals = item->decimals;
  RfcConvertCharToBcd(text, n > INT_MAX ? INT_MAX : static_cast<int>(n), &decimals, field, item->length);
}
// No terminator is looked for, so the caller's block must hold at least the field's length in
// bytes; NULs inside it are data.
void put_raw(const cal_item *item, unsigned char *field, const char *block) {
  std::memcpy(field, block, length_of(item));
}
void put_float(const cal_item *, unsigned char *field, const char *text) {
  // atof stops at the first character that is no part of a number: "12abc" stores 12, and a text
  // without a leading number stores 0.
  double d = std::atof(*text ? text : "0.0");
  std::memcpy(field, &d, sizeof d);
}
// The low bytes of the text's value, as many as the type has.
void put_integer(const cal_item *item, unsigned char *field, const char *text) {
  // The type indexes the table without a range check, so it must be a valid code. The empty text
  // needs no case of its own, since atol gives 0 for it.
  types::store_integer(types::FIELD_TYPES[item->type], field, std::atol(text));
}

// A text ends at its first NUL, as it would as a C string.
const char *as_text(const char *text, std::size_t n, std::size_t *length) {
  *length = strnlen(text, n);
  return text;
}

const char *get_char(const cal_item *item, const unsigned char *field, char *, std::size_t *length) {
  const char *chars = reinterpret_cast<const char *>(field);
  std::size_t n = length_of(item);
  if (!item->keep_blanks) {
    // Names and texts are padded far: eight blanks are looked at together first.
    static const char blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (n >= 8 && std::memcmp(chars + n - 8, blanks, 8) == 0) n -= 8;
    while (n > 0 && chars[n - 1] == ' ') --n;
  }
  // Blanks go first, then the text is cut at a NUL, so blanks standing before a NUL stay. "ABC" in
  // a 20-byte field goes from n = 20 to 12 to 4 by eights, then to 3 singly. The result points
  // into the field and changes with it.
  return as_text(chars, n, length);
}
// Nothing is trimmed: a date stored from "2024" in an 8-byte field comes back with its four
// blanks, and an initial value comes back as zeros, not as the empty text.
const char *get_date_time(const cal_item *item, const unsigned char *field, char *, std::size_t *length) {
  return as_text(reinterpret_cast<const char *>(field), length_of(item), length);
}
const char *get_num(const cal_item *item, const unsigned char *field, char *, std::size_t *length) {
  const char *chars = reinterpret_cast<const char *>(field);
  // The last character is kept even when it is a zero, so "00000" reads as "0" and "00042" as
  // "42". Writing the test as skip + 1 < L also holds for L = 0, where L - 1 would wrap.
  std::size_t L = length_of(item), skip = 0;
  while (skip + 1 < L && chars[skip] == '0') ++skip;
  return as_text(chars + skip, L - skip, length);
}
const char *get_packed(const cal_item *item, const unsigned char *field, char *scratch, std::size_t *length) {
  char area[129];
  std::memset(area, 0, sizeof area);
  // One byte less than the area is offered, which leaves room for the terminator. As the area is
  // zeroed first, a conversion that writes nothing reads as the empty text.
  RfcConvertBcdToChar(field, item->length, item->decimals, area, 128);
  area[128] = '\0';
  const char *start = area;
  while (*start == ' ') ++start;
  std::size_t n = std::strlen(start);
  while (n > 0 && start[n - 1] == ' ') --n;
  // The area dies with this call, so the trimmed text moves to the caller's scratch, whose 512
  // bytes always hold its 128 at most.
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
const char *number(long long v, char *scratch, std::size_t *length) {
  char *end = scratch + CAL_TYPE_SCRATCH;
  // The digits are built backwards from the end of scratch, so the text does not begin at scratch
  // itself: 42 starts at end - 2 and has length 2.
  const char *text = cal_decimal(v, end);
  *length = static_cast<std::size_t>(end - text);
  return text;
}
const char *get_integer(const cal_item *item, const unsigned char *field, char *scratch, std::size_t *length) {
  return number(types::load_integer(types::FIELD_TYPES[item->type], field), scratch, length);
}

// The layer's conversion of each kind; the table is no field and has none.
struct conversion {
  void (*put)(const cal_item *, unsigned char *, const char *);
  const char *(*get)(const cal_item *, const unsigned char *, char *, std::size_t *);
};
constexpr conversion conversion_of(types::conversion kind) {
  switch (kind) {
    case types::conversion::text: return {put_char, get_char};
    case types::conversion::date: return {put_date, get_date_time};
    case types::conversion::time: return {put_time, get_date_time};
    case types::conversion::digits: return {put_num, get_num};
    case types::conversion::packed: return {put_packed, get_packed};
    case types::conversion::raw: return {put_raw, get_raw};
    case types::conversion::floating: return {put_float, get_float};
    case types::conversion::integer: return {put_integer, get_integer};
    case types::conversion::table: break;
  }
  // The empty pair marks a code without conversions; cal_type_of_code tests put to refuse it.
  return {nullptr, nullptr};
}

// Indexed by type code, as the table is.
struct layer_types {
  cal_type row[types::TYPE_COUNT];
};
constexpr layer_types make_types() {
  layer_types all{};
  for (std::size_t i = 0; i < types::TYPE_COUNT; ++i) {
    const types::field_type &t = types::FIELD_TYPES[i];
    const conversion c = conversion_of(t.conversion);
    // Filled by position, so this order must follow the members of cal_type.
    all.row[i] = {t.letter, static_cast<int>(t.code), static_cast<int>(t.fixed_length), static_cast<int>(t.alignment),
                  t.has_decimals, c.put, c.get};
  }
  return all;
}
// Built at compile time, so it is ready even for code that runs during static initialization.
constexpr layer_types TYPES = make_types();
constexpr int TYPE_COUNT = static_cast<int>(types::TYPE_COUNT);

}  // namespace

const cal_type &cal_type_of_letter(char letter) {
  const types::field_type *t = types::of_letter(letter);
  // The row is found by code although make_types fills by index, so each entry's code must equal
  // its position in FIELD_TYPES.
  return TYPES.row[t ? t->code : types::CHAR];
}

const cal_type *cal_type_of_code(int code) {
  if (code < 0 || code >= TYPE_COUNT || !TYPES.row[code].put) return nullptr;
  return &TYPES.row[code];
}

void cal_put_initial(const cal_item *item, unsigned char *field) {
  const types::field_type *t = types::field_of_code(static_cast<std::uint32_t>(item->type));
  // A packed zero goes through the library's conversion, other types repeat one fill byte, and an
  // unknown code gets zero bytes.
  if (t && t->initial == types::initial::packed_zero)
    put_packed(item, field, "0");
  else
    std::memset(field, t ? types::fill_byte(*t) : 0, length_of(item));
}

char *cal_decimal(long long v, char *end) {
  // Negated as unsigned because the magnitude of the smallest long long does not fit in a long
  // long.
  unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  // Two digits per division: every read of a number field comes here.
  static const char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char *p = end;
  // For 1234 the loop writes "34" and leaves 12, which the branch below writes as a pair. For 105
  // it writes "05" and leaves the single digit 1. Zero skips the loop and still gets its one
  // digit.
  while (u >= 100) {
    const char *two = pairs + 2 * (u % 100);
    u /= 100;
    *--p = two[1];
    *--p = two[0];
  }
  if (u >= 10) {
    *--p = pairs[2 * u + 1];
    *--p = pairs[2 * u];
  } else {
    *--p = static_cast<char>('0' + u);
  }
  if (v < 0) *--p = '-';
  return p;
}
