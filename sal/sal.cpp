#include "sal/sal.h"

namespace {

// Every interface of one kind as parameter entries, none left out. false marks
// the exchange as failed (text in cal_message).
bool build_params(cal_fce *fce, int kind, RFC_PARAMETER **list, const char *what, const char *operation) {
  int count = __cal_count_ifaces(fce, kind);
  *list = static_cast<RFC_PARAMETER *>(cal_calloc(count + 1, sizeof(RFC_PARAMETER)));
  if (*list == nullptr) {
    cal_message_set("CALDBG: Memory allocation error for %s, %s()", what, operation);
    return false;
  }
  bool ok = true;
  for (int i = 0; i < count; ++i)
    if (__cal_param_entry(__cal_nth_iface(fce, kind, i), &(*list)[i], operation) != 0) ok = false;
  return ok;
}

RFC_TABLE *table_list(cal_fce *fce, int *count, const char *operation) {
  *count = __cal_count_ifaces(fce, CAL_TABLE);
  auto *list = static_cast<RFC_TABLE *>(cal_calloc(*count + 1, sizeof(RFC_TABLE)));
  if (list == nullptr) cal_message_set("CALDBG: Memory allocation error for Tables, %s()", operation);
  return list;
}

}  // namespace

int __sal_get_data(RFC_HANDLE handle, cal_fce *fce) {
  cal_message_clear();
  if (fce == nullptr) {
    cal_message_set("CALDBG: Null parameter fce, __sal_get_data()");
    return -1;
  }
  RFC_PARAMETER *importing = nullptr;
  bool ok = build_params(fce, CAL_IMPORT, &importing, "Importing", "__sal_get_data");
  int count = 0;
  RFC_TABLE *tables = table_list(fce, &count, "__sal_get_data");
  int result = -1;
  if (tables != nullptr) {
    // The tables of the previous call go, even if this exchange fails later.
    for (int i = 0; i < count; ++i) {
      cal_iface *iface = __cal_nth_iface(fce, CAL_TABLE, i);
      if (iface->itab != ITAB_NULL) {
        ItFree(iface->itab);
        ItDelete(iface->itab);
        cal_iface_take_table(iface, ITAB_NULL);
      }
      __cal_table_entry(iface, &tables[i]);
      tables[i].ithandle = ITAB_NULL;
    }
    if (ok) {
      result = RfcGetData(handle, importing, tables);
      if (result != 0) {
        cal_message_copy(__cal_last_error());
      } else {
        for (int i = 0; i < count; ++i) {
          cal_iface *iface = __cal_nth_iface(fce, CAL_TABLE, i);
          cal_iface_take_table(iface, tables[i].ithandle);
          iface->received = 1;
        }
      }
    }
  }
  cal_free(importing);
  cal_free(tables);
  return result;
}

int __sal_send_data(RFC_HANDLE handle, cal_fce *fce) {
  cal_message_clear();
  if (fce == nullptr) {
    cal_message_set("CALDBG: Null parameter fce, __sal_send_data()");
    return -1;
  }
  RFC_PARAMETER *exporting = nullptr;
  bool ok = build_params(fce, CAL_EXPORT, &exporting, "Exporting", "__sal_send_data");
  int count = 0;
  RFC_TABLE *tables = table_list(fce, &count, "__sal_send_data");
  int result = -1;
  if (tables != nullptr) {
    // Tables without an internal table are left out; the rest move up.
    int filled = 0;
    for (int i = 0; i < count; ++i) {
      cal_iface *iface = __cal_nth_iface(fce, CAL_TABLE, i);
      if (iface->itab != ITAB_NULL) __cal_table_entry(iface, &tables[filled++]);
    }
    if (ok) {
      result = RfcSendData(handle, exporting, tables);
      if (result != 0) cal_message_copy(__cal_last_error());
    }
  }
  cal_free(exporting);
  cal_free(tables);
  return result;
}

int __sal_raise(RFC_HANDLE handle, cal_fce *fce, const char *exception) {
  cal_message_clear();
  if (fce == nullptr || exception == nullptr) {
    cal_message_set("CALDBG: Null parameter fce, __sal_raise()");
    return -1;
  }
  int count = __cal_count_ifaces(fce, CAL_TABLE);
  if (count == 0) return RfcRaise(handle, exception);
  RFC_TABLE *tables = table_list(fce, &count, "__sal_raise");
  if (tables == nullptr) return -1;
  // Every table travels, one without an internal table carrying no handle.
  for (int i = 0; i < count; ++i) __cal_table_entry(__cal_nth_iface(fce, CAL_TABLE, i), &tables[i]);
  int result = RfcRaiseTables(handle, exception, tables);
  cal_free(tables);
  return result;
}
