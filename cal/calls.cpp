// Remote calls: a descriptor becomes the library's parameter and table lists.
// Lists are zero-filled with one entry more than needed; the first all-zero
// entry ends them.
#include <cstdio>
#include <cstring>

#include "cal/cal.h"
#include "cal/core.h"
#include "cal/internal.h"
#include "cal/owner.h"

namespace cal {

status param_entry(cal_iface *iface, RFC_PARAMETER *entry, detail *why) {
  status result = status::ok;
  entry->name = iface->name;
  entry->nlen = static_cast<unsigned int>(std::strlen(iface->name));
  if (__cal_count_items(iface->items) == 1) {
    // A single field travels as itself; no structure is needed.
    entry->type = static_cast<RFC_TYPEHANDLE>(iface->items->type);
  } else {
    if (!iface->defarray) hand_over(iface->defarray, cal_type_elements(iface->items, iface->item_count));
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

}  // namespace cal

namespace {

// The interfaces a list takes, in list order.
bool taken_into(const cal_iface *iface, int kind, cal_list_rule rule) {
  if (iface->kind != kind) return false;
  if (rule == CAL_LIST_SENT) return !(iface->optional == 1 && iface->value_set == 0);
  if (rule == CAL_LIST_HELD) return iface->itab != ITAB_NULL;
  return true;
}

}  // namespace

bool cal_lists::params(cal_fce *fce, int kind, cal_list_rule rule) {
  cal::owned<RFC_PARAMETER> &list = kind == CAL_IMPORT ? importing : exporting;
  list = cal::zeroed<RFC_PARAMETER>(static_cast<std::size_t>(__cal_count_ifaces(fce, kind)) + 1);
  if (!list) {
    cal::say(kind == CAL_IMPORT ? cal::status::no_import_list : cal::status::no_export_list, operation, cal::detail());
    return !(failed = true);
  }
  bool whole = true;
  int filled = 0;
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next) {
    if (!taken_into(iface, kind, rule)) continue;
    cal::detail why;
    cal::status s = cal::param_entry(iface, &list.get()[filled++], &why);
    if (s != cal::status::ok) {
      cal::say(s, operation, why);
      whole = false;
    }
  }
  if (!whole) failed = true;
  return whole;
}

bool cal_lists::table_list(cal_fce *fce, cal_list_rule rule) {
  tables = cal::zeroed<RFC_TABLE>(static_cast<std::size_t>(__cal_count_ifaces(fce, CAL_TABLE)) + 1);
  if (!tables) {
    cal::say(cal::status::no_table_list, operation, cal::detail());
    return !(failed = true);
  }
  int filled = 0;
  for (cal_iface *iface = fce->ifaces; iface; iface = iface->next) {
    if (!taken_into(iface, CAL_TABLE, rule)) continue;
    RFC_TABLE &entry = tables.get()[filled++];
    cal::table_entry(iface, &entry);
    if (rule == CAL_LIST_RECEIVED) entry.ithandle = ITAB_NULL;
  }
  return true;
}

namespace cal {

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
