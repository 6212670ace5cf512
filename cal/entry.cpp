// The layer's entry points for values and tables: each finds what it names,
// runs the operation (cal/core.h) and turns its status into the text that
// the operation reports in cal_message.
#include <cstring>

#include "cal/cal.h"
#include "cal/core.h"
#include "cal/internal.h"
#include "cal/owner.h"
#include "cal/stores.h"

// Our library's own extension: an external library may lack it, and the
// module must still load against one (units are then refused).
#pragma weak RfcIndirectCallUnit

namespace {

using cal::detail;
using cal::status;

// The operations by the names that end their texts.
constexpr const char INTERFACE[] = "__cal_fce_interface";
constexpr const char OPTIONAL[] = "__cal_fce_optional";
constexpr const char GETINTERFACE[] = "__cal_fce_getinterface";
constexpr const char SET[] = "__cal_set";
constexpr const char GET[] = "__cal_get";
constexpr const char REFRESH[] = "__cal_refresh_internal_buffer";
constexpr const char TABLE[] = "__cal_table";
constexpr const char CALL[] = "__cal_fce_call";

}  // namespace

namespace {

using cal::say;

detail naming(const char *iface_name, const char *item_name = "") {
  detail d;
  d.iface = iface_name;
  d.item = item_name;
  return d;
}

// 0 for a success; -1 with the status's text otherwise. What the text names
// is made only then: the successes of a row's stores pass here by the many.
int report(status s, const char *op) {
  if (s == status::ok) return 0;
  say(s, op, detail());
  return -1;
}

int report(status s, const char *op, const detail &d) {
  if (s == status::ok) return 0;
  say(s, op, d);
  return -1;
}

int report_named(status s, const char *op, const char *iface_name, const char *item_name = "") {
  if (s == status::ok) return 0;
  say(s, op, naming(iface_name, item_name));
  return -1;
}

// The interface and item that a store or read names, or why there is none.
status named_field(cal_fce *fce, int kind, const char *iface_name, const char *item_name, cal::field *f) {
  cal_message_clear();
  return cal::find_field(fce, kind, iface_name, item_name, f);
}

cal::field found(cal_iface *iface, cal_item *item) {
  cal::field f;
  f.iface = iface;
  f.item = item;
  return f;
}

char *read_found(const cal::field &f) {
  char *text = nullptr;
  report(cal::read(f, &text), GET);
  return text;
}

int table_found(cal_iface *iface, int operation, int row) {
  int result = 0, code = 0;
  status s = cal::table(iface, operation, row, &result, &code);
  if (s == status::ok) return result;
  detail d;
  d.code = code;
  return report(s, TABLE, d);
}

}  // namespace

// ---- Descriptors ----------------------------------------------------------------

int __cal_fce_interface(cal_fce *fce, int kind, const char *iface_name, const char *item_name, char letter,
                        int length, int decimals) {
  cal_message_clear();
  detail why;
  return report(cal::add_item(fce, kind, iface_name, item_name, letter, length, decimals, &why), INTERFACE, why);
}

int __cal_fce_optional(cal_fce *fce, int kind, const char *iface_name, int flag) {
  cal_message_clear();
  return report_named(cal::set_optional(fce, kind, iface_name, flag), OPTIONAL, iface_name);
}

cal_iinfo *__cal_fce_getinterface(cal_fce *fce, const char *iface_name, int kind) {
  cal_message_clear();
  cal_iinfo *info = nullptr;
  report_named(cal::snapshot(fce, iface_name, kind, &info), GETINTERFACE, iface_name);
  return info;
}

// ---- Values -------------------------------------------------------------------

int __cal_set(cal_fce *fce, int kind, const char *iface_name, const char *item_name, const char *value) {
  cal::field f;
  status s = named_field(fce, kind, iface_name, item_name, &f);
  if (s == status::ok) s = cal::store_text(f, kind, value);
  return report_named(s, SET, iface_name, item_name);
}

int __cal_set_value(cal_fce *fce, int kind, const char *iface_name, const char *item_name, const char *value,
                    std::size_t n) {
  cal::field f;
  status s = named_field(fce, kind, iface_name, item_name, &f);
  if (s == status::ok) s = cal::store_script(f, kind, value, n);
  return report_named(s, SET, iface_name, item_name);
}

int __cal_set_number(cal_fce *fce, int kind, const char *iface_name, const char *item_name, long long value) {
  cal::field f;
  status s = named_field(fce, kind, iface_name, item_name, &f);
  if (s == status::ok) s = cal::store_number(f, kind, value);
  return report_named(s, SET, iface_name, item_name);
}

void __cal_clear_message() { cal_message_clear(); }

cal_item *__cal_iface_item(cal_iface *iface, const char *item_name) { return cal_find_item_in(iface, item_name, nullptr); }

int __cal_set_item_value(cal_iface *iface, cal_item *item, int kind, const char *value, std::size_t n) {
  return report(cal::store_script(found(iface, item), kind, value, n), SET);
}

int __cal_set_item_number(cal_iface *iface, cal_item *item, int kind, long long value) {
  return report(cal::store_number(found(iface, item), kind, value), SET);
}

char *__cal_get(cal_fce *fce, int kind, const char *iface_name, const char *item_name) {
  cal::field f;
  status s = named_field(fce, kind, iface_name, item_name, &f);
  if (s != status::ok) {
    report_named(s, GET, iface_name, item_name);
    return nullptr;
  }
  return read_found(f);
}

char *__cal_get_item(cal_iface *iface, cal_item *item) {
  cal_message_clear();
  return read_found(found(iface, item));
}

int __cal_get_all(cal_fce *fce, int kind, const char *iface_name, cal_item_visitor visit, void *context) {
  cal_message_clear();
  cal_iface *iface = nullptr;
  status s = cal::find_iface(fce, iface_name, kind, &iface);
  if (s == status::ok) s = cal::read_all(iface, visit, context);
  return report_named(s, GET, iface_name);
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
  return report_named(s, REFRESH, iface_name);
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
  if (s != status::ok) return report_named(s, TABLE, iface_name);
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

// ---- Calls ----------------------------------------------------------------------

int __cal_param_entry(cal_iface *iface, RFC_PARAMETER *entry, const char *operation) {
  detail why;
  status s = cal::param_entry(iface, entry, &why);
  if (s == status::ok) return 0;
  // The server side reports with its own operation's name.
  say(s, operation, why);
  return -1;
}

void __cal_table_entry(cal_iface *iface, RFC_TABLE *entry) { cal::table_entry(iface, entry); }

namespace {

// The library's code; after a failure its last error is the text.
int library_result(int code) {
  if (code != 0) cal_message_copy(__cal_last_error());
  return code;
}

}  // namespace

int __cal_fce_call(cal_fce *fce, RFC_HANDLE handle) {
  cal_message_clear();
  if (!fce) return report(status::null_argument, CALL);
  cal_lists lists(CALL);
  lists.params(fce, CAL_IMPORT, CAL_LIST_SENT);
  lists.params(fce, CAL_EXPORT, CAL_LIST_EVERY);
  lists.table_list(fce, CAL_LIST_EVERY);
  if (lists.failed) return -1;
  return library_result(
      cal::call_receive(fce, handle, lists.importing.get(), lists.exporting.get(), lists.tables.get()));
}

int __cal_fce_indirect_call(cal_fce *fce, RFC_HANDLE handle, const char *tid) {
  cal_message_clear();
  if (!fce) return report(status::null_argument, CALL);
  RFC_TID id;
  cal::full_tid(id, tid);
  // A transactional call receives nothing: no export list.
  cal_lists lists(CALL);
  lists.params(fce, CAL_IMPORT, CAL_LIST_SENT);
  lists.table_list(fce, CAL_LIST_EVERY);
  if (lists.failed) return -1;
  int result =
      library_result(RfcIndirectCallEx(handle, fce->name, lists.importing.get(), lists.tables.get(), id));
  // The confirm's code is the result; it writes no text.
  return result != 0 ? result : RfcConfirmTransID(handle, id);
}

bool __cal_units_supported() { return &RfcIndirectCallUnit != nullptr; }

namespace {

// The calls of a unit, each with its lists built as for a single
// transactional call, freed with the unit. -1 with the text when one
// cannot be had.
int unit_lists(cal_fce *const *fces, int count, cal::vector<cal_lists> *lists, cal::owned<RFC_UNIT_CALL> *calls) try {
  *calls = cal::zeroed<RFC_UNIT_CALL>(static_cast<std::size_t>(count));
  if (!*calls) {
    cal_message_set("CALDBG: Memory allocation error for the unit, __cal_fce_indirect_unit()");
    return -1;
  }
  lists->reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    cal_lists &one = lists->emplace_back(CALL);
    one.params(fces[i], CAL_IMPORT, CAL_LIST_SENT);
    one.table_list(fces[i], CAL_LIST_EVERY);
    if (one.failed) return -1;
    calls->get()[i] = {fces[i]->name, one.importing.get(), one.tables.get()};
  }
  return 0;
} catch (const std::bad_alloc &) {
  cal_message_set("CALDBG: Memory allocation error for the unit, __cal_fce_indirect_unit()");
  return -1;
}

}  // namespace

int __cal_fce_indirect_unit(cal_fce *const *fces, int count, RFC_HANDLE handle, const char *tid) {
  cal_message_clear();
  if (!fces || count <= 0) {
    cal_message_set("CALDBG: No calls given, __cal_fce_indirect_unit()");
    return -1;
  }
  for (int i = 0; i < count; ++i)
    if (!fces[i]) {
      cal_message_set("CALDBG: Null parameter fce, __cal_fce_indirect_unit()");
      return -1;
    }
  if (count == 1) return __cal_fce_indirect_call(fces[0], handle, tid);
  if (!__cal_units_supported()) {
    cal_message_set("the RFC library linked in has no RfcIndirectCallUnit: it sends one call per TID");
    return RFC_CALL_NOT_SUPPORTED;
  }
  RFC_TID id;
  cal::full_tid(id, tid);
  cal::vector<cal_lists> lists;
  cal::owned<RFC_UNIT_CALL> calls;
  if (unit_lists(fces, count, &lists, &calls) != 0) return -1;
  int result = library_result(RfcIndirectCallUnit(handle, id, static_cast<unsigned int>(count), calls.get()));
  return result != 0 ? result : RfcConfirmTransID(handle, id);
}
