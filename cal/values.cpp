// Item values: texts written into and read from the fixed-width fields of an
// interface's record, each by its type's conversion (cal/types.h).
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cal/cal.h"
#include "cal/core.h"
#include "cal/internal.h"
#include "cal/layout.h"
#include "cal/owner.h"
#include "cal/types.h"

namespace {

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
    item->text_length = item->text_size = 0;
    std::size_t size = n + 1 < 16 ? 16 : n + 1;
    cal::hand_over(item->text, cal::zeroed<char>(size));
    if (!item->text) return nullptr;
    item->text_size = size;
  }
  if (n) std::memcpy(item->text, text, n);
  item->text[n] = '\0';
  item->text_length = n;
  return item->text;
}

}  // namespace

bool cal_ensure_buffer(cal_iface *iface, bool initial) {
  if (iface->buffer) return true;
  std::size_t size = iface->record_length > 0 ? static_cast<std::size_t>(iface->record_length) : 1;
  cal::hand_over(iface->buffer, cal::zeroed<unsigned char>(size));
  if (!iface->buffer) return false;
  iface->buffer_length = iface->record_length;
  if (initial) __cal_reset_buffer(iface);
  return true;
}

void __cal_reset_buffer(cal_iface *iface) {
  if (!iface || !iface->buffer) return;
  cal::layout::reset(iface);
  iface->value_set = 0;
}


namespace cal {

status find_iface(cal_fce *fce, const char *iface_name, int kind, cal_iface **out) {
  *out = nullptr;
  if (!fce || !iface_name) return status::null_argument;
  *out = __cal_find_iface(fce, iface_name, kind);
  return *out ? status::ok : status::no_interface;
}

status find_field(cal_fce *fce, int kind, const char *iface_name, const char *item_name, field *out) {
  status found = find_iface(fce, iface_name, kind, &out->iface);
  if (found != status::ok) return found;
  out->item = cal_find_item_in(out->iface, item_name, nullptr);
  return out->item ? status::ok : status::no_item;
}

status read(const field &f, char **text) {
  *text = nullptr;
  if (!cal_ensure_buffer(f.iface, true)) return status::no_buffer;
  *text = read_item(f.item, f.iface->buffer + f.item->offset);
  return *text ? status::ok : status::no_text;
}

status read_all(cal_iface *iface, cal_item_visitor visit, void *context) {
  if (!cal_ensure_buffer(iface, true)) return status::no_buffer;
  char scratch[CAL_TYPE_SCRATCH];
  const bool distinct = __cal_iface_names_distinct(iface) != 0;
  for (cal_item *item = iface->items; item; item = item->next) {
    // A name given twice reads the first item of that name, as a lookup would.
    cal_item *first = distinct ? item : cal_first_of_name(iface, item);
    std::size_t n = 0;
    const char *text = field_text(first, iface->buffer + first->offset, scratch, &n);
    visit(context, item, text, n);
  }
  return status::ok;
}

status refresh(cal_iface *iface) {
  if (!cal_ensure_buffer(iface, false)) return status::no_buffer;
  __cal_reset_buffer(iface);
  return status::ok;
}

}  // namespace cal
