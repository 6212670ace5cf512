// The layer's entry points for values and tables: each finds what it names,
// runs the operation (cal/core.h) and turns its status into the text that
// the operation reports in cal_message.
#include <cstring>

#include "cal/cal.h"
#include "cal/core.h"
#include "cal/internal.h"

namespace {

using cal::status;

// The operations by the names that end their texts.
constexpr const char SET[] = "__cal_set";
constexpr const char GET[] = "__cal_get";
constexpr const char REFRESH[] = "__cal_refresh_internal_buffer";
constexpr const char TABLE[] = "__cal_table";

const char *buffer_text(const char *op) {
  return op == REFRESH ? "CALDBG: Memory allocation error for buffer, %s()"
                       : "CALDBG: Memory allocation error for iface->buffer, %s()";
}

// The text of a status as the operation op reports it; code is the
// library's code of a refused structure.
void say(status s, const char *op, const char *iface_name, const char *item_name, int code) {
  switch (s) {
    case status::ok: return;
    case status::null_argument: cal_message_set("CALDBG: Null parameter name or fce, %s()", op); return;
    case status::no_interface: cal_message_set("CALDBG: Can't find interface name %s, %s()", iface_name, op); return;
    case status::no_item:
      cal_message_set("CALDBG: Can't find structure item %s for interface %s, %s()", item_name ? item_name : "",
                      iface_name, op);
      return;
    case status::no_buffer: cal_message_set(buffer_text(op), op); return;
    case status::no_text: cal_message_set("CALDBG: Memory allocation error for item->text, %s()", op); return;
    case status::no_defarray: cal_message_set("CALDBG: Memory allocation error for iface->defarray, %s()", op); return;
    case status::install_refused: cal_message_set("CALDBG: RfcInstallStructure() error #%d, %s()", code, op); return;
    case status::no_table: cal_message_set("CALDBG: ItCreate() error, %s()", op); return;
    case status::no_row: cal_message_set("CALDBG: ItGetLine() error, %s()", op); return;
    case status::no_new_row: cal_message_set("CALDBG: ItAppLine() error, %s()", op); return;
    case status::no_inserted_row: cal_message_set("CALDBG: ItInsLine() error, %s()", op); return;
    case status::row_not_written: cal_message_set("CALDBG: ItPutLine() error, %s()", op); return;
    case status::row_not_deleted: cal_message_set("CALDBG: ItDelLine() error, %s()", op); return;
  }
}

// 0 for a success; -1 with the status's text otherwise.
int report(status s, const char *op, const char *iface_name = "", const char *item_name = "", int code = 0) {
  if (s == status::ok) return 0;
  say(s, op, iface_name, item_name, code);
  return -1;
}

int store_named(cal_fce *fce, int kind, const char *iface_name, const char *item_name, const cal::value &v) {
  cal_message_clear();
  cal::field f;
  status s = cal::find_field(fce, kind, iface_name, item_name, &f);
  if (s == status::ok) s = cal::store(f, kind, v);
  return report(s, SET, iface_name, item_name);
}

int store_found(cal_iface *iface, cal_item *item, int kind, const cal::value &v) {
  cal::field f;
  f.iface = iface;
  f.item = item;
  return report(cal::store(f, kind, v), SET);
}

char *read_found(const cal::field &f) {
  char *text = nullptr;
  report(cal::read(f, &text), GET);
  return text;
}

int table_found(cal_iface *iface, int operation, int row) {
  int result = 0, code = 0;
  status s = cal::table(iface, operation, row, &result, &code);
  return s == status::ok ? result : report(s, TABLE, "", "", code);
}

}  // namespace

// ---- Values -------------------------------------------------------------------

int __cal_set(cal_fce *fce, int kind, const char *iface_name, const char *item_name, const char *value) {
  return store_named(fce, kind, iface_name, item_name, {cal::value::text, value});
}

int __cal_set_value(cal_fce *fce, int kind, const char *iface_name, const char *item_name, const char *value,
                    std::size_t n) {
  return store_named(fce, kind, iface_name, item_name, {cal::value::script, value, n});
}

int __cal_set_number(cal_fce *fce, int kind, const char *iface_name, const char *item_name, long long value) {
  return store_named(fce, kind, iface_name, item_name, {cal::value::number, nullptr, 0, value});
}

void __cal_clear_message() { cal_message_clear(); }

cal_item *__cal_iface_item(cal_iface *iface, const char *item_name) { return cal_find_item_in(iface, item_name, nullptr); }

int __cal_set_item_value(cal_iface *iface, cal_item *item, int kind, const char *value, std::size_t n) {
  return store_found(iface, item, kind, {cal::value::script, value, n});
}

int __cal_set_item_number(cal_iface *iface, cal_item *item, int kind, long long value) {
  return store_found(iface, item, kind, {cal::value::number, nullptr, 0, value});
}

char *__cal_get(cal_fce *fce, int kind, const char *iface_name, const char *item_name) {
  cal_message_clear();
  cal::field f;
  status s = cal::find_field(fce, kind, iface_name, item_name, &f);
  if (s != status::ok) {
    report(s, GET, iface_name, item_name);
    return nullptr;
  }
  return read_found(f);
}

char *__cal_get_item(cal_iface *iface, cal_item *item) {
  cal_message_clear();
  cal::field f;
  f.iface = iface;
  f.item = item;
  return read_found(f);
}

int __cal_get_all(cal_fce *fce, int kind, const char *iface_name, cal_item_visitor visit, void *context) {
  cal_message_clear();
  cal_iface *iface = nullptr;
  status s = cal::find_iface(fce, iface_name, kind, &iface);
  if (s == status::ok) s = cal::read_all(iface, visit, context);
  return report(s, GET, iface_name);
}

int __cal_get_all_in(cal_iface *iface, cal_item_visitor visit, void *context) {
  cal_message_clear();
  return report(cal::read_all(iface, visit, context), GET);
}

int __cal_refresh_internal_buffer(cal_fce *fce, const char *iface_name, int kind) {
  cal_message_clear();
  cal_iface *iface = nullptr;
  status s = cal::find_iface(fce, iface_name, kind, &iface);
  if (s == status::ok) s = cal::refresh(iface);
  return report(s, REFRESH, iface_name);
}

int __cal_refresh_iface(cal_iface *iface) {
  cal_message_clear();
  return report(cal::refresh(iface), REFRESH);
}

// ---- Internal tables ----------------------------------------------------------

int __cal_table(cal_fce *fce, int operation, const char *iface_name, int row) {
  cal_message_clear();
  cal_iface *iface = nullptr;
  status s = cal::find_iface(fce, iface_name, CAL_TABLE, &iface);
  if (s != status::ok) return report(s, TABLE, iface_name);
  return table_found(iface, operation, row);
}

int __cal_table_in(cal_iface *iface, int operation, int row) {
  cal_message_clear();
  return table_found(iface, operation, row);
}

void __cal_refresh_interfaces(cal_fce *fce, int kind) {
  cal_message_clear();
  if (!fce) return;
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next) {
    if (kind != CAL_KIND_ANY && iface->kind != kind) continue;
    // A failing clear leaves its text, and the walk goes on.
    if (iface->kind == CAL_TABLE)
      __cal_table(fce, CAL_ITAB_CLEAR, iface->name, 0);
    else
      cal::refresh(iface);
  }
}
