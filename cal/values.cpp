// Item values: texts written into and read from the fixed-width fields of an
// interface's record. Fields may sit at any offset, so numbers go through
// memcpy rather than typed pointers.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cal/cal.h"
#include "cal/internal.h"

namespace {

// Blank-filled field starting with the first min(strlen, L) characters.
void put_chars(unsigned char *field, std::size_t L, const char *text) {
  std::memset(field, ' ', L);
  std::memcpy(field, text, strnlen(text, L));
}

// Writes a NUL-terminated text into the item's field by the item's type.
// For X the value is a block of exactly L bytes.
void put_text(cal_item *item, unsigned char *field, const char *value) {
  std::size_t L = static_cast<std::size_t>(item->length);
  switch (item->type) {
    case TYPC: put_chars(field, L, value); break;
    case TYPDATE: put_chars(field, L, *value ? value : "00000000"); break;
    case TYPTIME: put_chars(field, L, *value ? value : "000000"); break;
    case TYPNUM: {
      if (!*value) value = "0";
      std::size_t n = strnlen(value, L);  // an over-long text keeps its first L
      std::memset(field, '0', L);
      std::memcpy(field + L - n, value, n);
      break;
    }
    case TYPP: {
      if (!*value) value = "0";
      std::size_t n = std::strlen(value);
      RfcConvertCharToBcd(value, n > INT_MAX ? INT_MAX : static_cast<int>(n), &item->decimals,
                          field, item->length);
      break;
    }
    case TYPX: std::memcpy(field, value, L); break;
    case TYPFLOAT: {
      double d = std::atof(*value ? value : "0.0");
      std::memcpy(field, &d, sizeof d);
      break;
    }
    case TYPINT: {
      auto v = static_cast<std::uint32_t>(std::atol(value));  // the low 32 bits
      std::memcpy(field, &v, sizeof v);
      break;
    }
    case TYPINT2: {
      auto v = static_cast<std::uint16_t>(std::atoi(value));  // the low 16 bits
      std::memcpy(field, &v, sizeof v);
      break;
    }
    case TYPINT1: field[0] = static_cast<unsigned char>(std::atoi(value)); break;
    default: std::memset(field, 0, L); break;
  }
}

// A NUL-terminated copy of n bytes in a new block, or nullptr.
char *make_text(const void *bytes, std::size_t n) {
  auto *text = static_cast<char *>(cal_calloc(n + 1, 1));
  if (text && n) std::memcpy(text, bytes, n);
  return text;
}

// The field as text, in a new block; *length gets its byte count.
char *field_text(const cal_item *item, const unsigned char *field, std::size_t *length) {
  std::size_t L = static_cast<std::size_t>(item->length);
  const char *chars = reinterpret_cast<const char *>(field);
  char number[512];
  char *text = nullptr;
  switch (item->type) {
    case TYPC: {
      std::size_t n = L;
      if (!item->keep_blanks)
        while (n > 0 && chars[n - 1] == ' ') --n;
      text = make_text(chars, n);
      break;
    }
    case TYPDATE:
    case TYPTIME: text = make_text(chars, L); break;
    case TYPNUM: {
      std::size_t skip = 0;
      while (skip + 1 < L && chars[skip] == '0') ++skip;
      text = make_text(chars + skip, L - skip);
      break;
    }
    case TYPP: {
      char area[129];
      std::memset(area, 0, sizeof area);
      RfcConvertBcdToChar(field, item->length, item->decimals, area, 128);
      area[128] = '\0';
      const char *start = area;
      while (*start == ' ') ++start;
      std::size_t n = std::strlen(start);
      while (n > 0 && start[n - 1] == ' ') --n;
      text = make_text(start, n);
      break;
    }
    case TYPX:
      text = make_text(chars, L);
      if (text) *length = L;
      return text;
    case TYPFLOAT: {
      double d;
      std::memcpy(&d, field, sizeof d);
      int n = std::snprintf(number, sizeof number, "%f", d);  // 1e308 needs ~316
      text = make_text(number, n > 0 ? std::strlen(number) : 0);
      break;
    }
    case TYPINT: {
      std::int32_t v;
      std::memcpy(&v, field, sizeof v);
      std::snprintf(number, sizeof number, "%d", static_cast<int>(v));
      text = make_text(number, std::strlen(number));
      break;
    }
    case TYPINT2: {
      std::int16_t v;
      std::memcpy(&v, field, sizeof v);
      std::snprintf(number, sizeof number, "%d", static_cast<int>(v));
      text = make_text(number, std::strlen(number));
      break;
    }
    case TYPINT1:
      std::snprintf(number, sizeof number, "%hu", static_cast<unsigned short>(field[0]));
      text = make_text(number, std::strlen(number));
      break;
    default: text = make_text("", 0); break;
  }
  if (text) *length = std::strlen(text);
  return text;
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
  out->item = __cal_find_item(out->iface->items, item_name, &out->offset);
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

int __cal_set_raw(cal_fce *fce, int kind, const char *iface_name, const char *item_name,
                  const void *bytes, std::size_t n) {
  cal_message_clear();
  found f;
  if (!find_field(fce, kind, iface_name, item_name, "__cal_set_raw", &f)) return -1;
  if (!bytes) n = 0;
  char *text = nullptr;
  if (f.item->type != TYPX) {
    text = make_text(bytes, strnlen(static_cast<const char *>(bytes ? bytes : ""), n));
    if (!text) {
      cal_message_set("CALDBG: Memory allocation error for value, __cal_set_raw()");
      return -1;
    }
  }
  if (!ensure_buffer_or_say(f.iface, false, "__cal_set_raw")) {
    cal_free(text);
    return -1;
  }
  unsigned char *field = f.iface->buffer + f.offset;
  if (text) {
    put_text(f.item, field, text);
    cal_free(text);
  } else {
    std::size_t L = static_cast<std::size_t>(f.item->length);
    std::memset(field, 0, L);
    if (n) std::memcpy(field, bytes, n < L ? n : L);
  }
  if (kind != CAL_TABLE) f.iface->value_set = 1;
  return 0;
}

int __cal_set_value(cal_fce *fce, int kind, const char *iface_name, const char *item_name, const char *value,
                    std::size_t n) {
  cal_message_clear();
  found f;
  if (!find_field(fce, kind, iface_name, item_name, "__cal_set", &f)) return -1;
  if (!ensure_buffer_or_say(f.iface, false, "__cal_set")) return -1;
  unsigned char *field = f.iface->buffer + f.offset;
  if (f.item->type == TYPX) {
    std::size_t L = static_cast<std::size_t>(f.item->length);
    std::memset(field, 0, L);
    if (value && n) std::memcpy(field, value, n < L ? n : L);
  } else {
    put_text(f.item, field, value ? value : "");
  }
  if (kind != CAL_TABLE) f.iface->value_set = 1;
  return 0;
}

char *__cal_get(cal_fce *fce, int kind, const char *iface_name, const char *item_name) {
  cal_message_clear();
  found f;
  if (!find_field(fce, kind, iface_name, item_name, "__cal_get", &f)) return nullptr;
  if (!ensure_buffer_or_say(f.iface, true, "__cal_get")) return nullptr;
  cal_free(f.item->text);
  f.item->text = nullptr;
  f.item->text_length = 0;
  std::size_t length = 0;
  char *text = field_text(f.item, f.iface->buffer + f.offset, &length);
  if (!text) {
    cal_message_set("CALDBG: Memory allocation error for item->text, __cal_get()");
    return nullptr;
  }
  f.item->text = text;
  f.item->text_length = length;
  return text;
}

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
  if (!ensure_buffer_or_say(iface, true, "__cal_get")) return -1;
  for (cal_item *item = iface->items; item; item = item->next) {
    // A name given twice reads the first item of that name, as a lookup would.
    cal_item *first = iface->items;
    while (first != item && std::strcmp(first->name, item->name) != 0) first = first->next;
    cal_free(first->text);
    first->text = nullptr;
    first->text_length = 0;
    std::size_t length = 0;
    char *text = field_text(first, iface->buffer + first->offset, &length);
    if (!text) {
      cal_message_set("CALDBG: Memory allocation error for item->text, __cal_get()");
      return -1;
    }
    first->text = text;
    first->text_length = length;
    visit(context, item, text, length);
  }
  return 0;
}

long __cal_get_length(cal_fce *fce, int kind, const char *iface_name, const char *item_name) {
  cal_iface *iface = __cal_find_iface(fce, iface_name, kind);
  cal_item *item = iface ? __cal_find_item(iface->items, item_name, nullptr) : nullptr;
  if (!item || !item->text) return -1;
  return static_cast<long>(item->text_length);
}

void __cal_reset_buffer(cal_iface *iface) {
  if (!iface || !iface->buffer) return;
  for (cal_item *item = iface->items; item; item = item->next) {
    int offset = 0;
    __cal_find_item(iface->items, item->name, &offset);
    if (static_cast<long long>(offset) + item->length > iface->buffer_length) continue;
    unsigned char *field = iface->buffer + offset;
    if (item->type == TYPX) std::memset(field, 0, static_cast<std::size_t>(item->length));
    else put_text(item, field, "");
  }
  iface->value_set = 0;
}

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
  if (!cal_ensure_buffer(iface, false)) {
    cal_message_set("CALDBG: Memory allocation error for buffer, __cal_refresh_internal_buffer()");
    return -1;
  }
  __cal_reset_buffer(iface);
  return 0;
}
