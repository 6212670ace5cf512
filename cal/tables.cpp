// Internal tables: the rows of a TABLE interface live in the library; the
// interface keeps the handle and a work area through which rows pass.
#include <cstring>

#include "cal/cal.h"
#include "cal/internal.h"

namespace {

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
int create_table(cal_iface *iface) {
  cal_free(iface->defarray);
  iface->defarray = __cal_build_defarray(iface->items, iface->item_count);
  if (!iface->defarray) {
    cal_message_set("CALDBG: Memory allocation error for iface->defarray, __cal_table()");
    return -1;
  }
  int rc = RfcInstallStructure(iface->name, iface->defarray,
                               static_cast<unsigned int>(iface->item_count), &iface->type_handle);
  if (rc != 0) {
    cal_message_set("CALDBG: RfcInstallStructure() error #%d, __cal_table()", rc);
    return -1;
  }
  if (!cal_ensure_buffer(iface, true)) {
    cal_message_set("CALDBG: Memory allocation error for iface->buffer, __cal_table()");
    return -1;
  }
  iface->itab = ItCreate(iface->name, static_cast<unsigned int>(iface->record_length), 0, 0);
  iface->row_length_of = ITAB_NULL;
  if (iface->itab == ITAB_NULL) {
    cal_message_set("CALDBG: ItCreate() error, __cal_table()");
    return -1;
  }
  return 0;
}

int table_operation(cal_iface *iface, int operation, int row);

}  // namespace

int __cal_table(cal_fce *fce, int operation, const char *iface_name, int row) {
  cal_message_clear();
  if (!fce || !iface_name) {
    cal_message_set("CALDBG: Null parameter name or fce, __cal_table()");
    return -1;
  }
  cal_iface *iface = __cal_find_iface(fce, iface_name, CAL_TABLE);
  if (!iface) {
    cal_message_set("CALDBG: Can't find interface name %s, __cal_table()", iface_name);
    return -1;
  }
  return table_operation(iface, operation, row);
}

int __cal_table_in(cal_iface *iface, int operation, int row) {
  cal_message_clear();
  return table_operation(iface, operation, row);
}

namespace {

int table_operation(cal_iface *iface, int operation, int row) {
  if (iface->itab == ITAB_NULL) {
    // The incoming call delivered no table: nothing to read or fill.
    if (iface->received == 1) return 0;
    if (create_table(iface) != 0) return -1;
  }
  // A table handed in from elsewhere may come without a work area.
  if (!cal_ensure_buffer(iface, true)) {
    cal_message_set("CALDBG: Memory allocation error for iface->buffer, __cal_table()");
    return -1;
  }
  auto line = static_cast<unsigned int>(row);
  switch (operation) {
    case CAL_ITAB_READ: {
      std::size_t n = copy_size(iface);
      void *src = ItGetLine(iface->itab, line);
      if (!src) {
        cal_message_set("CALDBG: ItGetLine() error, __cal_table()");
        return -1;
      }
      std::memcpy(iface->buffer, src, n);
      return 0;
    }
    case CAL_ITAB_APPEND:
    case CAL_ITAB_INSERT: {
      std::size_t n = copy_size(iface);
      bool append = operation == CAL_ITAB_APPEND;
      void *dst = append ? ItAppLine(iface->itab) : ItInsLine(iface->itab, line);
      if (!dst) {
        cal_message_set(append ? "CALDBG: ItAppLine() error, __cal_table()"
                               : "CALDBG: ItInsLine() error, __cal_table()");
        return -1;
      }
      std::memcpy(dst, iface->buffer, n);
      iface->value_set = 1;
      return 0;
    }
    case CAL_ITAB_MODIFY: {
      // The library copies a whole row from the work area; a row longer than
      // the work area is overwritten in place up to what the area holds.
      if (static_cast<long long>(ItLeng(iface->itab)) <= iface->buffer_length) {
        if (ItPutLine(iface->itab, line, iface->buffer) != 0) {
          cal_message_set("CALDBG: ItPutLine() error, __cal_table()");
          return -1;
        }
      } else {
        void *dst = ItGetLine(iface->itab, line);
        if (!dst) {
          cal_message_set("CALDBG: ItPutLine() error, __cal_table()");
          return -1;
        }
        std::memcpy(dst, iface->buffer, copy_size(iface));
      }
      iface->value_set = 1;
      return 0;
    }
    case CAL_ITAB_DELETE:
      if (ItDelLine(iface->itab, line) != 0) {
        cal_message_set("CALDBG: ItDelLine() error, __cal_table()");
        return -1;
      }
      iface->value_set = 1;
      return 0;
    case CAL_ITAB_COUNT: return static_cast<int>(ItFill(iface->itab));
    case CAL_ITAB_CLEAR:
      ItFree(iface->itab);
      iface->value_set = 0;
      return 0;
    default: return 0;
  }
}

}  // namespace

void __cal_refresh_interfaces(cal_fce *fce, int kind) {
  cal_message_clear();
  if (!fce) return;
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next) {
    if (kind != CAL_KIND_ANY && iface->kind != kind) continue;
    if (iface->kind == CAL_TABLE) {
      __cal_table(fce, CAL_ITAB_CLEAR, iface->name, 0);
    } else if (cal_ensure_buffer(iface, false)) {
      __cal_reset_buffer(iface);
    }
  }
}
