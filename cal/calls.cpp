// Remote calls: a descriptor becomes the library's parameter and table lists.
// Lists are zero-filled with one entry more than needed; the first all-zero
// entry ends them.
#include <cstdio>
#include <cstring>

#include "cal/cal.h"

// Our library's own extension: an external library may lack it, and the
// module must still load against one (units are then refused).
#pragma weak RfcIndirectCallUnit

int __cal_param_entry(cal_iface *iface, RFC_PARAMETER *entry, const char *operation) {
  int rc = 0;
  entry->name = iface->name;
  entry->nlen = static_cast<unsigned int>(std::strlen(iface->name));
  if (__cal_count_items(iface->items) == 1) {
    // A single field travels as itself; no structure is needed.
    entry->type = static_cast<RFC_TYPEHANDLE>(iface->items->type);
  } else {
    if (!iface->defarray) iface->defarray = __cal_build_defarray(iface->items, iface->item_count);
    if (!iface->defarray) {
      cal_message_set("CALDBG: Memory allocation error for iface->defarray, %s()", operation);
      rc = -1;
    } else {
      // Installed on every call so that the handle is current for this library.
      int install = RfcInstallStructure(iface->name, iface->defarray,
                                        static_cast<unsigned int>(iface->item_count),
                                        &iface->type_handle);
      if (install != 0) {
        cal_message_set("CALDBG: RfcInstallStructure() error #%d for %s, %s()", install,
                        iface->name, operation);
        rc = -1;
      }
    }
    entry->type = iface->type_handle;
  }
  entry->leng = static_cast<unsigned int>(iface->record_length);
  entry->addr = iface->buffer;
  return rc;
}

void __cal_table_entry(cal_iface *iface, RFC_TABLE *entry) {
  entry->name = iface->name;
  entry->nlen = static_cast<unsigned int>(std::strlen(iface->name));
  entry->type = iface->type_handle;
  entry->leng = 0;
  entry->ithandle = iface->itab;
  entry->itmode = 0;
  entry->newitab = 0;
}

namespace {

// Builds the list of one parameter kind; imports leave out optional ones that
// hold no value. false marks the call as failed (text in cal_message).
bool build_params(cal_fce *fce, int kind, RFC_PARAMETER **list, const char *what) {
  int count = __cal_count_ifaces(fce, kind);
  *list = static_cast<RFC_PARAMETER *>(cal_calloc(count + 1, sizeof(RFC_PARAMETER)));
  if (!*list) {
    cal_message_set("CALDBG: Memory allocation error for %s, __cal_fce_call()", what);
    return false;
  }
  bool ok = true;
  int filled = 0;
  // One walk of the list, in its order, as its nth interfaces one by one would be.
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next) {
    if (iface->kind != kind) continue;
    if (kind == CAL_IMPORT && iface->optional == 1 && iface->value_set == 0) continue;
    if (__cal_param_entry(iface, &(*list)[filled++], "__cal_fce_call") != 0) ok = false;
  }
  return ok;
}

bool build_tables(cal_fce *fce, RFC_TABLE **list) {
  int count = __cal_count_ifaces(fce, CAL_TABLE);
  *list = static_cast<RFC_TABLE *>(cal_calloc(count + 1, sizeof(RFC_TABLE)));
  if (!*list) {
    cal_message_set("CALDBG: Memory allocation error for Tables, __cal_fce_call()");
    return false;
  }
  int i = 0;
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next)
    if (iface->kind == CAL_TABLE) __cal_table_entry(iface, &(*list)[i++]);
  return true;
}

}  // namespace

int __cal_fce_call(cal_fce *fce, RFC_HANDLE handle) {
  cal_message_clear();
  if (!fce) {
    cal_message_set("CALDBG: Null parameter fce, __cal_fce_call()");
    return -1;
  }
  RFC_PARAMETER *importing = nullptr, *exporting = nullptr;
  RFC_TABLE *tables = nullptr;
  bool ok = build_params(fce, CAL_IMPORT, &importing, "Importing");
  ok = build_params(fce, CAL_EXPORT, &exporting, "Exporting") && ok;
  int result = -1;
  if (build_tables(fce, &tables) && ok) {
    char *reported = fce->exception;
    result = RfcCallReceive(handle, fce->name, importing, exporting, tables, &reported);
    if (result != 0) {
      cal_message_copy(__cal_last_error());
      if (reported != fce->exception) {
        // Longer names than ours are cut: a library's names belong to a
        // remote system whose exception names are short.
        std::snprintf(fce->exception_name, sizeof fce->exception_name, "%s", reported ? reported : "");
        fce->exception = reported ? fce->exception_name : nullptr;
      }
    } else {
      fce->exception = nullptr;
    }
  }
  cal_free(importing);
  cal_free(exporting);
  cal_free(tables);
  return result;
}

namespace {

// The library reads a full-width ID; a shorter text is padded with NULs.
void full_tid(RFC_TID id, const char *tid) {
  std::memset(id, 0, sizeof(RFC_TID));
  bounded_copy(id, tid, RFC_TID_LN);
}

}  // namespace

int __cal_fce_indirect_call(cal_fce *fce, RFC_HANDLE handle, const char *tid) {
  cal_message_clear();
  if (!fce) {
    cal_message_set("CALDBG: Null parameter fce, __cal_fce_call()");
    return -1;
  }
  RFC_TID id;
  full_tid(id, tid);

  RFC_PARAMETER *importing = nullptr;
  RFC_TABLE *tables = nullptr;
  bool ok = build_params(fce, CAL_IMPORT, &importing, "Importing");
  int result = -1;
  if (build_tables(fce, &tables) && ok) {
    result = RfcIndirectCallEx(handle, fce->name, importing, tables, id);
    if (result != 0) cal_message_copy(__cal_last_error());
    else result = RfcConfirmTransID(handle, id);
  }
  cal_free(importing);
  cal_free(tables);
  return result;
}

bool __cal_units_supported() { return &RfcIndirectCallUnit != nullptr; }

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
  full_tid(id, tid);
  // Each call's lists, built as for a single transactional call.
  RFC_UNIT_CALL *calls = static_cast<RFC_UNIT_CALL *>(cal_calloc(count, sizeof(RFC_UNIT_CALL)));
  int result = -1;
  if (!calls) {
    cal_message_set("CALDBG: Memory allocation error for the unit, __cal_fce_indirect_unit()");
    return result;
  }
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    calls[i].function = fces[i]->name;
    ok = build_params(fces[i], CAL_IMPORT, &calls[i].exporting, "Importing");
    ok = build_tables(fces[i], &calls[i].tables) && ok;
  }
  if (ok) {
    result = RfcIndirectCallUnit(handle, id, static_cast<unsigned int>(count), calls);
    if (result != 0) cal_message_copy(__cal_last_error());
    else result = RfcConfirmTransID(handle, id);
  }
  for (int i = 0; i < count; ++i) {
    cal_free(calls[i].exporting);
    cal_free(calls[i].tables);
  }
  cal_free(calls);
  return result;
}
