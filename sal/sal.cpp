// The server data layer: the lists of an incoming call and of its answer
// are built by the function interface layer's builders (cal_lists), as the
// client's calls are.
#include "sal/sal.h"

namespace {

int library_result(int code) {
  if (code != 0) cal_message_copy(__cal_last_error());
  return code;
}

}  // namespace

int __sal_get_data(RFC_HANDLE handle, cal_fce *fce) {
  cal_message_clear();
  if (fce == nullptr) {
    cal_message_set("CALDBG: Null parameter fce, __sal_get_data()");
    return -1;
  }
  // Receiving takes every import: optional ones and values play no part.
  cal_lists lists("__sal_get_data");
  lists.params(fce, CAL_IMPORT, CAL_LIST_EVERY);
  if (!lists.table_list(fce, CAL_LIST_RECEIVED)) return -1;
  cal_fce_drop_tables(fce);
  if (lists.failed) return -1;
  int result = library_result(RfcGetData(handle, lists.importing.get(), lists.tables.get()));
  if (result == 0) cal_fce_take_delivered_tables(fce, lists.tables.get());
  return result;
}

int __sal_send_data(RFC_HANDLE handle, cal_fce *fce) {
  cal_message_clear();
  if (fce == nullptr) {
    cal_message_set("CALDBG: Null parameter fce, __sal_send_data()");
    return -1;
  }
  // Every export, set or not; tables without an internal table stay out.
  cal_lists lists("__sal_send_data");
  lists.params(fce, CAL_EXPORT, CAL_LIST_EVERY);
  lists.table_list(fce, CAL_LIST_HELD);
  if (lists.failed) return -1;
  return library_result(RfcSendData(handle, lists.exporting.get(), lists.tables.get()));
}

int __sal_raise(RFC_HANDLE handle, cal_fce *fce, const char *exception) {
  cal_message_clear();
  if (fce == nullptr || exception == nullptr) {
    cal_message_set("CALDBG: Null parameter fce, __sal_raise()");
    return -1;
  }
  if (__cal_count_ifaces(fce, CAL_TABLE) == 0) return RfcRaise(handle, exception);
  // Every table travels, one without an internal table carrying no handle.
  cal_lists lists("__sal_raise");
  if (!lists.table_list(fce, CAL_LIST_EVERY)) return -1;
  return RfcRaiseTables(handle, exception, lists.tables.get());
}
