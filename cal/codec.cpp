// Typed values: an item's field as the value its type holds, with no text
// between. Fields may sit at any offset, so numbers go through memcpy.
#include <climits>
#include <cstdint>
#include <cstring>

#include "cal/cal.h"
#include "cal/internal.h"
#include "types/field_types.h"

namespace {

// The item's field in the interface's record, made with initial values when
// there is none yet; nullptr when it cannot be had.
unsigned char *field_of(cal_iface *iface, const cal_item *item) {
  // The pointer is good only for the current operation: adding an item that lengthens the record
  // replaces iface->buffer with a larger block.
  if (!cal_ensure_buffer(iface, true)) return nullptr;
  return iface->buffer + item->offset;
}

// A negative length counts as 0, since the cast alone would turn it into a huge size for the
// memcpy and memset calls below.
std::size_t length_of(const cal_item *item) { return item->length > 0 ? static_cast<std::size_t>(item->length) : 0; }

const types::field_type &integer_type(const cal_item *item) {
  // An unknown type code, or a type that does not convert as an integer, is handled as INT, so
  // storing and loading agree on the width.
  const types::field_type *t = cal_item_field_type(item);
  return t != nullptr && t->conversion == types::conversion::integer ? *t : types::FIELD_TYPES[types::INT];
}

}  // namespace

const types::field_type *cal_item_field_type(const cal_item *item) {
  return types::field_of_code(static_cast<std::uint32_t>(item->type));
}

int cal_put_integer(cal_iface *iface, const cal_item *item, long long value) {
  unsigned char *field = field_of(iface, item);
  if (field == nullptr) return -1;
  types::store_integer(integer_type(item), field, value);
  return 0;
}

// Copies sizeof(double) bytes without consulting item->length, so the item must be of a type at
// least that wide.
int cal_put_float(cal_iface *iface, const cal_item *item, double value) {
  unsigned char *field = field_of(iface, item);
  if (field == nullptr) return -1;
  std::memcpy(field, &value, sizeof value);
  return 0;
}

int cal_put_packed(cal_iface *iface, const cal_item *item, const char *text, std::size_t n) {
  unsigned char *field = field_of(iface, item);
  if (field == nullptr) return -1;
  // The conversion takes the decimals by address; a local copy keeps the item's declaration out of
  // its reach.
  int decimals = item->decimals;
  return RfcConvertCharToBcd(text, n > INT_MAX ? INT_MAX : static_cast<int>(n), &decimals, field, item->length) ==
                 RFC_OK
             ? 0
             : -1;
}

int cal_put_chars(cal_iface *iface, const cal_item *item, const char *text, std::size_t n) {
  unsigned char *field = field_of(iface, item);
  if (field == nullptr) return -1;
  // With a length of 5, "AB" becomes "AB" and three blanks, while "ABCDEFG" is cut to "ABCDE".
  std::size_t L = length_of(item), k = n < L ? n : L;
  std::memcpy(field, text, k);
  std::memset(field + k, ' ', L - k);
  return 0;
}

int cal_put_digits(cal_iface *iface, const cal_item *item, const char *text, std::size_t n) {
  unsigned char *field = field_of(iface, item);
  if (field == nullptr) return -1;
  std::size_t L = length_of(item);
  // With a length of 4, "123456" moves text on by 2 and stores "3456", while "42" becomes "0042".
  // The pointer must move before n is overwritten, because the shift is computed from the old n.
  if (n > L) text += n - L, n = L;  // the last digits, as a number's value ends
  std::memset(field, '0', L - n);
  std::memcpy(field + L - n, text, n);
  return 0;
}

int cal_put_bytes(cal_iface *iface, const cal_item *item, const char *bytes, std::size_t n) {
  unsigned char *field = field_of(iface, item);
  if (field == nullptr) return -1;
  // n alone decides how much is copied, so zero bytes inside the value are kept; a short value is
  // filled up with zero bytes, not blanks.
  std::size_t L = length_of(item), k = n < L ? n : L;
  std::memcpy(field, bytes, k);
  std::memset(field + k, 0, L - k);
  return 0;
}

long long cal_get_integer(cal_iface *iface, const cal_item *item) {
  const unsigned char *field = field_of(iface, item);
  // A result of 0 can mean a stored zero or a record that could not be had.
  return field != nullptr ? types::load_integer(integer_type(item), field) : 0;
}

double cal_get_float(cal_iface *iface, const cal_item *item) {
  const unsigned char *field = field_of(iface, item);
  double d = 0;
  if (field != nullptr) std::memcpy(&d, field, sizeof d);
  return d;
}

const char *cal_get_packed(cal_iface *iface, const cal_item *item, char *area, std::size_t size) {
  const unsigned char *field = field_of(iface, item);
  if (field == nullptr || size == 0) return nullptr;
  if (RfcConvertBcdToChar(field, item->length, item->decimals, area, size > INT_MAX ? INT_MAX : static_cast<int>(size)) !=
      RFC_OK)
    return nullptr;
  // The result may point past the start of area, so it lives only as long as the caller's area
  // does.
  const char *start = area;
  while (*start == ' ') ++start;
  return start;
}

const char *cal_get_bytes(cal_iface *iface, const cal_item *item, std::size_t *length) {
  const unsigned char *field = field_of(iface, item);
  *length = field != nullptr ? length_of(item) : 0;
  // This is the record's own memory, not a copy, and no NUL is added: the caller must go by
  // *length.
  return reinterpret_cast<const char *>(field);
}
