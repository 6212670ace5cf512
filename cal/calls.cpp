// Remote calls: a descriptor becomes the library's parameter and table lists.
// Lists are zero-filled with one entry more than needed; the first all-zero
// entry ends them.
#include <cstdio>
#include <cstring>

#include "cal/cal.h"
#include "cal/core.h"

namespace cal {

status param_entry(cal_iface *iface, RFC_PARAMETER *entry, detail *why) {
  status result = status::ok;
  entry->name = iface->name;
  entry->nlen = static_cast<unsigned int>(std::strlen(iface->name));
  if (__cal_count_items(iface->items) == 1) {
    // A single field travels as itself; no structure is needed.
    entry->type = static_cast<RFC_TYPEHANDLE>(iface->items->type);
  } else {
    if (!iface->defarray) iface->defarray = __cal_build_defarray(iface->items, iface->item_count);
    if (!iface->defarray) {
      result = status::no_defarray;
    } else {
      // Installed on every call so that the handle is current for this library.
      int install = RfcInstallStructure(iface->name, iface->defarray, static_cast<unsigned int>(iface->item_count),
                                        &iface->type_handle);
      if (install != 0) {
        why->code = install;
        why->iface = iface->name;
        result = status::install_refused;
      }
    }
    entry->type = iface->type_handle;
  }
  entry->leng = static_cast<unsigned int>(iface->record_length);
  entry->addr = iface->buffer;
  return result;
}

void table_entry(cal_iface *iface, RFC_TABLE *entry) {
  entry->name = iface->name;
  entry->nlen = static_cast<unsigned int>(std::strlen(iface->name));
  entry->type = iface->type_handle;
  entry->leng = 0;
  entry->ithandle = iface->itab;
  entry->itmode = 0;
  entry->newitab = 0;
}

RFC_PARAMETER *param_list(cal_fce *fce, int kind, failure *failed) {
  int count = __cal_count_ifaces(fce, kind);
  auto *list = static_cast<RFC_PARAMETER *>(cal_calloc(count + 1, sizeof(RFC_PARAMETER)));
  if (!list) {
    failed->note(kind == CAL_IMPORT ? status::no_import_list : status::no_export_list);
    return nullptr;
  }
  int filled = 0;
  // One walk of the list, in its order, as its nth interfaces one by one would be.
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next) {
    if (iface->kind != kind) continue;
    if (kind == CAL_IMPORT && iface->optional == 1 && iface->value_set == 0) continue;
    detail why;
    failed->note(param_entry(iface, &list[filled++], &why), why);
  }
  return list;
}

RFC_TABLE *table_list(cal_fce *fce, failure *failed) {
  int count = __cal_count_ifaces(fce, CAL_TABLE);
  auto *list = static_cast<RFC_TABLE *>(cal_calloc(count + 1, sizeof(RFC_TABLE)));
  if (!list) {
    failed->note(status::no_table_list);
    return nullptr;
  }
  int i = 0;
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next)
    if (iface->kind == CAL_TABLE) table_entry(iface, &list[i++]);
  return list;
}

int call_receive(cal_fce *fce, RFC_HANDLE handle, RFC_PARAMETER *importing, RFC_PARAMETER *exporting,
                 RFC_TABLE *tables) {
  char *reported = fce->exception;
  int result = RfcCallReceive(handle, fce->name, importing, exporting, tables, &reported);
  if (result == 0) {
    fce->exception = nullptr;
  } else if (reported != fce->exception) {
    // Longer names than ours are cut: a library's names belong to a
    // remote system whose exception names are short.
    std::snprintf(fce->exception_name, sizeof fce->exception_name, "%s", reported ? reported : "");
    fce->exception = reported ? fce->exception_name : nullptr;
  }
  return result;
}

void full_tid(RFC_TID id, const char *tid) {
  std::memset(id, 0, sizeof(RFC_TID));
  bounded_copy(id, tid, RFC_TID_LN);
}

}  // namespace cal
