// The stores of a value into an item already found (cal/core.h), inline: a
// row's every field passes here, and the entry points (entry.cpp) that turn
// their status into a text must cost no call more than the store itself.
#ifndef TOLVEX_CAL_STORES_H
#define TOLVEX_CAL_STORES_H

#include <cstdint>
#include <cstring>

#include "cal/core.h"
#include "cal/internal.h"
#include "cal/types.h"
#include "types/field_types.h"

namespace cal {
namespace stores {

// Writes a NUL-terminated text into the item's field by the item's type
// (cal/types.h). For X the value is a block of exactly the field's length.
inline void put_text(cal_item *item, unsigned char *field, const char *value) {
  const cal_type *type = cal_type_of_code(item->type);
  if (type)
    type->put(item, field, value);
  else
    std::memset(field, 0, static_cast<std::size_t>(item->length));
}

inline void store_value(cal_item *item, unsigned char *field, const char *value, std::size_t n) {
  const types::field_type *t = types::field_of_code(static_cast<std::uint32_t>(item->type));
  if (t && t->conversion == types::conversion::raw) {
    std::size_t L = static_cast<std::size_t>(item->length);
    std::memset(field, 0, L);
    if (value && n) std::memcpy(field, value, n < L ? n : L);
  } else {
    put_text(item, field, value ? value : "");
  }
}

// The number fields take what the text's atol, atoi or atof would give,
// which for a decimal text is the number itself; the rest take the text.
inline void store_whole(cal_item *item, unsigned char *field, long long value) {
  const types::field_type *t = types::field_of_code(static_cast<std::uint32_t>(item->type));
  if (t && t->conversion == types::conversion::integer) {
    types::store_integer(*t, field, value);  // the low bytes, as many as the type has
  } else if (t && t->conversion == types::conversion::floating) {
    auto d = static_cast<double>(value);
    std::memcpy(field, &d, sizeof d);
  } else {
    char area[24];
    area[23] = '\0';
    char *text = cal_decimal(value, area + 23);
    store_value(item, field, text, static_cast<std::size_t>(area + 23 - text));
  }
}

// The field of the item, in a buffer made if there is none: it then holds
// zero bytes, since only reads and resets fill it with initial values.
inline unsigned char *field_of(const field &f) {
  if (!f.iface->buffer && !cal_ensure_buffer(f.iface, false)) return nullptr;
  return f.iface->buffer + f.item->offset;
}

inline void stored(const field &f, int kind) {
  if (kind != CAL_TABLE) f.iface->value_set = 1;
}

}  // namespace stores

inline status store_text(const field &f, int kind, const char *text) {
  unsigned char *at = stores::field_of(f);
  if (!at) return status::no_buffer;
  stores::put_text(f.item, at, text ? text : "");
  stores::stored(f, kind);
  return status::ok;
}

inline status store_script(const field &f, int kind, const char *data, std::size_t n) {
  unsigned char *at = stores::field_of(f);
  if (!at) return status::no_buffer;
  stores::store_value(f.item, at, data, n);
  stores::stored(f, kind);
  return status::ok;
}

inline status store_number(const field &f, int kind, long long whole) {
  unsigned char *at = stores::field_of(f);
  if (!at) return status::no_buffer;
  stores::store_whole(f.item, at, whole);
  stores::stored(f, kind);
  return status::ok;
}

}  // namespace cal

#endif
