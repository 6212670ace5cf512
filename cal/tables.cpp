// Internal tables: the rows of a TABLE interface live in the library; the
// interface keeps the handle and a work area through which rows pass.
#include <cstring>

#include "cal/cal.h"
#include "cal/core.h"
#include "cal/internal.h"

namespace {

using cal::status;

// A row handed over by the library may be longer or shorter than our record;
// copy only what both sides hold.
std::size_t copy_size(cal_iface *iface) {
  // A table's row length does not change while it lives.
  if (iface->row_length_of == ITAB_NULL || iface->row_length_of != iface->itab) {
    iface->row_length = ItLeng(iface->itab);
    iface->row_length_of = iface->itab;
  }
  std::size_t row = iface->row_length;
  std::size_t area = iface->buffer_length > 0 ? static_cast<std::size_t>(iface->buffer_length) : 0;
  return row < area ? row : area;
}

// Installs the structure, makes the work area and creates the table.
status create_table(cal_iface *iface, int *code) {
  cal::hand_over(iface->defarray, cal_type_elements(iface->items, iface->item_count));
  if (!iface->defarray) return status::no_defarray;
  *code = RfcInstallStructure(iface->name, iface->defarray, static_cast<unsigned int>(iface->item_count),
                              &iface->type_handle);
  if (*code != 0) return status::install_refused;
  if (!cal_ensure_buffer(iface, true)) return status::no_buffer;
  cal_iface_take_table(iface, ItCreate(iface->name, static_cast<unsigned int>(iface->record_length), 0, 0));
  return iface->itab == ITAB_NULL ? status::no_table : status::ok;
}

status read_row(cal_iface *iface, unsigned int line) {
  std::size_t n = copy_size(iface);
  void *src = ItGetLine(iface->itab, line);
  if (!src) return status::no_row;
  std::memcpy(iface->buffer, src, n);
  return status::ok;
}

status add_row(cal_iface *iface, bool append, unsigned int line) {
  std::size_t n = copy_size(iface);
  void *dst = append ? ItAppLine(iface->itab) : ItInsLine(iface->itab, line);
  if (!dst) return append ? status::no_new_row : status::no_inserted_row;
  std::memcpy(dst, iface->buffer, n);
  iface->value_set = 1;
  return status::ok;
}

status modify_row(cal_iface *iface, unsigned int line) {
  // The library copies a whole row from the work area; a row longer than
  // the work area is overwritten in place up to what the area holds.
  if (static_cast<long long>(ItLeng(iface->itab)) <= iface->buffer_length) {
    if (ItPutLine(iface->itab, line, iface->buffer) != 0) return status::row_not_written;
  } else {
    void *dst = ItGetLine(iface->itab, line);
    if (!dst) return status::row_not_written;
    std::memcpy(dst, iface->buffer, copy_size(iface));
  }
  iface->value_set = 1;
  return status::ok;
}

}  // namespace

void cal_iface_take_table(cal_iface *iface, ITAB_H itab) {
  iface->itab = itab;
  // A handle the library gives again may name a table of another length.
  iface->row_length_of = ITAB_NULL;
}

void cal_fce_drop_tables(cal_fce *fce) {
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next) {
    if (iface->kind != CAL_TABLE || iface->itab == ITAB_NULL) continue;
    ItFree(iface->itab);
    ItDelete(iface->itab);
    cal_iface_take_table(iface, ITAB_NULL);
  }
}

void cal_fce_take_delivered_tables(cal_fce *fce, const RFC_TABLE *tables) {
  int i = 0;
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next) {
    if (iface->kind != CAL_TABLE) continue;
    cal_iface_take_table(iface, tables[i++].ithandle);
    iface->received = 1;
  }
}

namespace cal {

status table(cal_iface *iface, int operation, int row, int *result, int *code) {
  *result = 0;
  if (iface->itab == ITAB_NULL) {
    // The incoming call delivered no table: nothing to read or fill.
    if (iface->received == 1) return status::ok;
    status created = create_table(iface, code);
    if (created != status::ok) return created;
  }
  // A table handed in from elsewhere may come without a work area.
  if (!cal_ensure_buffer(iface, true)) return status::no_buffer;
  auto line = static_cast<unsigned int>(row);
  switch (operation) {
    case CAL_ITAB_READ: return read_row(iface, line);
    case CAL_ITAB_APPEND: return add_row(iface, true, line);
    case CAL_ITAB_INSERT: return add_row(iface, false, line);
    case CAL_ITAB_MODIFY: return modify_row(iface, line);
    case CAL_ITAB_DELETE:
      if (ItDelLine(iface->itab, line) != 0) return status::row_not_deleted;
      iface->value_set = 1;
      return status::ok;
    case CAL_ITAB_COUNT: *result = static_cast<int>(ItFill(iface->itab)); return status::ok;
    case CAL_ITAB_CLEAR:
      ItFree(iface->itab);
      iface->value_set = 0;
      return status::ok;
    default: return status::ok;
  }
}

}  // namespace cal
