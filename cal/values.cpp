// Item values: texts written into and read from the fixed-width fields of an
// interface's record, each by its type's conversion (cal/types.h).
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cal/cal.h"
#include "cal/internal.h"
#include "cal/layout.h"
#include "cal/types.h"

namespace {

// Writes a NUL-terminated text into the item's field by the item's type
// (cal/types.h). For X the value is a block of exactly the field's length.
void put_text(cal_item *item, unsigned char *field, const char *value) {
  const cal_type *type = cal_type_of_code(item->type);
  if (type)
    type->put(item, field, value);
  else
    std::memset(field, 0, static_cast<std::size_t>(item->length));
}

// The field as text by the item's type: *length bytes at the result.
const char *field_text(const cal_item *item, const unsigned char *field, char *scratch, std::size_t *length) {
  const cal_type *type = cal_type_of_code(item->type);
  if (type) return type->get(item, field, scratch, length);
  *length = 0;
  return scratch;
}

// Makes the item's text from its field, reusing the block of the last read
// when it is large enough: that text was only valid until this read. Returns
// the text, or nullptr (the item then has none) when no block can be had.
char *read_item(cal_item *item, const unsigned char *field) {
  char scratch[CAL_TYPE_SCRATCH];
  std::size_t n = 0;
  const char *text = field_text(item, field, scratch, &n);
  if (!item->text || item->text_size < n + 1) {
    cal_free(item->text);
    item->text = nullptr;
    item->text_length = item->text_size = 0;
    std::size_t size = n + 1 < 16 ? 16 : n + 1;
    item->text = static_cast<char *>(cal_calloc(size, 1));
    if (!item->text) return nullptr;
    item->text_size = size;
  }
  if (n) std::memcpy(item->text, text, n);
  item->text[n] = '\0';
  item->text_length = n;
  return item->text;
}

struct found {
  cal_iface *iface;
  cal_item *item;
  int offset;
};

// The lookups shared by set and get, with the messages of the operation op.
bool find_field(cal_fce *fce, int kind, const char *iface_name, const char *item_name,
                const char *op, found *out) {
  if (!fce || !iface_name) {
    cal_message_set("CALDBG: Null parameter name or fce, %s()", op);
    return false;
  }
  out->iface = __cal_find_iface(fce, iface_name, kind);
  if (!out->iface) {
    cal_message_set("CALDBG: Can't find interface name %s, %s()", iface_name, op);
    return false;
  }
  out->item = cal_find_item_in(out->iface, item_name, &out->offset);
  if (!out->item) {
    cal_message_set("CALDBG: Can't find structure item %s for interface %s, %s()",
                    item_name ? item_name : "", iface_name, op);
    return false;
  }
  return true;
}

bool ensure_buffer_or_say(cal_iface *iface, bool initial, const char *op) {
  if (cal_ensure_buffer(iface, initial)) return true;
  cal_message_set("CALDBG: Memory allocation error for iface->buffer, %s()", op);
  return false;
}

}  // namespace

bool cal_ensure_buffer(cal_iface *iface, bool initial) {
  if (iface->buffer) return true;
  std::size_t size = iface->record_length > 0 ? static_cast<std::size_t>(iface->record_length) : 1;
  iface->buffer = static_cast<unsigned char *>(cal_calloc(1, size));
  if (!iface->buffer) return false;
  iface->buffer_length = iface->record_length;
  if (initial) __cal_reset_buffer(iface);
  return true;
}

int __cal_set(cal_fce *fce, int kind, const char *iface_name, const char *item_name,
              const char *value) {
  cal_message_clear();
  found f;
  if (!find_field(fce, kind, iface_name, item_name, "__cal_set", &f)) return -1;
  if (!ensure_buffer_or_say(f.iface, false, "__cal_set")) return -1;
  put_text(f.item, f.iface->buffer + f.offset, value ? value : "");
  if (kind != CAL_TABLE) f.iface->value_set = 1;
  return 0;
}

namespace {

void store_value(cal_item *item, unsigned char *field, const char *value, std::size_t n) {
  if (item->type == TYPX) {
    std::size_t L = static_cast<std::size_t>(item->length);
    std::memset(field, 0, L);
    if (value && n) std::memcpy(field, value, n < L ? n : L);
  } else {
    put_text(item, field, value ? value : "");
  }
}

// The number fields take what the text's atol, atoi or atof would give,
// which for a decimal text is the number itself; the rest take the text.
void store_number(cal_item *item, unsigned char *field, long long value) {
  switch (item->type) {
    case TYPINT: {
      auto v = static_cast<std::uint32_t>(value);
      std::memcpy(field, &v, sizeof v);
      break;
    }
    case TYPINT2: {
      auto v = static_cast<std::uint16_t>(value);
      std::memcpy(field, &v, sizeof v);
      break;
    }
    case TYPINT1: field[0] = static_cast<unsigned char>(value); break;
    case TYPFLOAT: {
      auto d = static_cast<double>(value);
      std::memcpy(field, &d, sizeof d);
      break;
    }
    default: {
      char area[24];
      area[23] = '\0';
      char *text = cal_decimal(value, area + 23);
      store_value(item, field, text, static_cast<std::size_t>(area + 23 - text));
    }
  }
}

}  // namespace

int __cal_set_value(cal_fce *fce, int kind, const char *iface_name, const char *item_name, const char *value,
                    std::size_t n) {
  cal_message_clear();
  found f;
  if (!find_field(fce, kind, iface_name, item_name, "__cal_set", &f)) return -1;
  if (!ensure_buffer_or_say(f.iface, false, "__cal_set")) return -1;
  store_value(f.item, f.iface->buffer + f.offset, value, n);
  if (kind != CAL_TABLE) f.iface->value_set = 1;
  return 0;
}

void __cal_clear_message() { cal_message_clear(); }

cal_item *__cal_iface_item(cal_iface *iface, const char *item_name) { return cal_find_item_in(iface, item_name, nullptr); }

int __cal_set_item_value(cal_iface *iface, cal_item *item, int kind, const char *value, std::size_t n) {
  if (!ensure_buffer_or_say(iface, false, "__cal_set")) return -1;
  store_value(item, iface->buffer + item->offset, value, n);
  if (kind != CAL_TABLE) iface->value_set = 1;
  return 0;
}

int __cal_set_item_number(cal_iface *iface, cal_item *item, int kind, long long value) {
  if (!ensure_buffer_or_say(iface, false, "__cal_set")) return -1;
  store_number(item, iface->buffer + item->offset, value);
  if (kind != CAL_TABLE) iface->value_set = 1;
  return 0;
}

int __cal_set_number(cal_fce *fce, int kind, const char *iface_name, const char *item_name, long long value) {
  cal_message_clear();
  found f;
  if (!find_field(fce, kind, iface_name, item_name, "__cal_set", &f)) return -1;
  if (!ensure_buffer_or_say(f.iface, false, "__cal_set")) return -1;
  store_number(f.item, f.iface->buffer + f.offset, value);
  if (kind != CAL_TABLE) f.iface->value_set = 1;
  return 0;
}

char *__cal_get(cal_fce *fce, int kind, const char *iface_name, const char *item_name) {
  cal_message_clear();
  found f;
  if (!find_field(fce, kind, iface_name, item_name, "__cal_get", &f)) return nullptr;
  return __cal_get_item(f.iface, f.item);
}

char *__cal_get_item(cal_iface *iface, cal_item *item) {
  cal_message_clear();
  if (!ensure_buffer_or_say(iface, true, "__cal_get")) return nullptr;
  char *text = read_item(item, iface->buffer + item->offset);
  if (!text) cal_message_set("CALDBG: Memory allocation error for item->text, __cal_get()");
  return text;
}

namespace {
int get_all(cal_iface *iface, cal_item_visitor visit, void *context);
}  // namespace

int __cal_get_all(cal_fce *fce, int kind, const char *iface_name, cal_item_visitor visit, void *context) {
  cal_message_clear();
  if (!fce || !iface_name) {
    cal_message_set("CALDBG: Null parameter name or fce, __cal_get()");
    return -1;
  }
  cal_iface *iface = __cal_find_iface(fce, iface_name, kind);
  if (!iface) {
    cal_message_set("CALDBG: Can't find interface name %s, __cal_get()", iface_name);
    return -1;
  }
  return get_all(iface, visit, context);
}

int __cal_get_all_in(cal_iface *iface, cal_item_visitor visit, void *context) {
  cal_message_clear();
  return get_all(iface, visit, context);
}

namespace {

int get_all(cal_iface *iface, cal_item_visitor visit, void *context) {
  if (!ensure_buffer_or_say(iface, true, "__cal_get")) return -1;
  char scratch[CAL_TYPE_SCRATCH];
  const bool distinct = __cal_iface_names_distinct(iface) != 0;
  for (cal_item *item = iface->items; item; item = item->next) {
    // A name given twice reads the first item of that name, as a lookup would.
    cal_item *first = distinct ? item : cal_first_of_name(iface, item);
    std::size_t n = 0;
    const char *text = field_text(first, iface->buffer + first->offset, scratch, &n);
    visit(context, item, text, n);
  }
  return 0;
}

}  // namespace

void __cal_reset_buffer(cal_iface *iface) {
  if (!iface || !iface->buffer) return;
  cal::layout::reset(iface);
  iface->value_set = 0;
}

namespace {
int refresh(cal_iface *iface) {
  if (!cal_ensure_buffer(iface, false)) {
    cal_message_set("CALDBG: Memory allocation error for buffer, __cal_refresh_internal_buffer()");
    return -1;
  }
  __cal_reset_buffer(iface);
  return 0;
}
}  // namespace

int __cal_refresh_internal_buffer(cal_fce *fce, const char *iface_name, int kind) {
  cal_message_clear();
  if (!fce || !iface_name) {
    cal_message_set("CALDBG: Null parameter name or fce, __cal_refresh_internal_buffer()");
    return -1;
  }
  cal_iface *iface = __cal_find_iface(fce, iface_name, kind);
  if (!iface) {
    cal_message_set("CALDBG: Can't find interface name %s, __cal_refresh_internal_buffer()",
                    iface_name);
    return -1;
  }
  return refresh(iface);
}

int __cal_refresh_iface(cal_iface *iface) {
  cal_message_clear();
  return refresh(iface);
}
