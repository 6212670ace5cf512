// The text each status of the layer's operations gives (cal/core.h), as
// the operation that reports it writes it into cal_message: the entry
// points, the list builders and the server side's exchanges report here.
#include <cstring>

#include "cal/core.h"

namespace cal {

namespace {

// A few operations word a status their own way.
bool is(const char *op, const char *name) { return std::strcmp(op, name) == 0; }

}  // namespace

// Turns a status into at most one cal_message_set call and returns; ok leaves the message as it
// was. The caller's op both ends each text and, compared by content, picks the wording in some
// cases, so renaming an operation's string can change its text. There is no default: a status
// added without a case here would leave the earlier message standing.
void say(status s, const char *op, const detail &d) {
  // A null name becomes an empty string, because a null pointer must not reach a %s.
  const char *iface = d.iface ? d.iface : "";
  switch (s) {
    case status::ok: return;
    // Two operations get the text that mentions fce alone; for every other op the text leaves open
    // which argument was null.
    case status::null_argument:
      if (is(op, "__cal_fce_getinterface") || is(op, "__cal_fce_call"))
        cal_message_set("CALDBG: Null parameter fce, %s()", op);
      else
        cal_message_set("CALDBG: Null parameter name or fce, %s()", op);
      return;
    case status::no_interface:
      if (is(op, "__cal_fce_getinterface"))
        cal_message_set("CALDBG: Interface %s not found, %s()", iface, op);
      else
        cal_message_set("CALDBG: Can't find interface name %s, %s()", iface, op);
      return;
    // With item F, interface S and op __cal_get this gives "CALDBG: Can't find structure item F
    // for interface S, __cal_get()".
    case status::no_item:
      cal_message_set("CALDBG: Can't find structure item %s for interface %s, %s()", d.item ? d.item : "", iface, op);
      return;
    case status::no_buffer:
      if (is(op, "__cal_refresh_internal_buffer"))
        cal_message_set("CALDBG: Memory allocation error for buffer, %s()", op);
      else
        cal_message_set("CALDBG: Memory allocation error for iface->buffer, %s()", op);
      return;
    case status::no_text: cal_message_set("CALDBG: Memory allocation error for item->text, %s()", op); return;
    case status::no_defarray: cal_message_set("CALDBG: Memory allocation error for iface->defarray, %s()", op); return;
    // The text prints d.code, so the caller has to fill it in; create_table obtains such a code
    // from RfcInstallStructure and passes it back through its code pointer.
    case status::install_refused:
      // A table names no interface: its own is the one the operation names.
      if (is(op, "__cal_table"))
        cal_message_set("CALDBG: RfcInstallStructure() error #%d, %s()", d.code, op);
      else
        cal_message_set("CALDBG: RfcInstallStructure() error #%d for %s, %s()", d.code, iface, op);
      return;
    case status::no_table: cal_message_set("CALDBG: ItCreate() error, %s()", op); return;
    case status::no_row: cal_message_set("CALDBG: ItGetLine() error, %s()", op); return;
    case status::no_new_row: cal_message_set("CALDBG: ItAppLine() error, %s()", op); return;
    case status::no_inserted_row: cal_message_set("CALDBG: ItInsLine() error, %s()", op); return;
    // modify_row also returns this status when ItGetLine yields no row for a table whose rows are
    // longer than the work area, so the text does not prove that ItPutLine was called.
    case status::row_not_written: cal_message_set("CALDBG: ItPutLine() error, %s()", op); return;
    case status::row_not_deleted: cal_message_set("CALDBG: ItDelLine() error, %s()", op); return;
    case status::bad_placement:
      // The cast gives %d the int it reads.
      cal_message_set("CALDBG: Invalid offset %d or length %d for item %s, %s()", static_cast<int>(d.offset), d.length,
                      d.item ? d.item : "", op);
      return;
    case status::no_iface_memory: cal_message_set("CALDBG: Memory allocation error for iface, %s()", op); return;
    case status::no_item_memory: cal_message_set("CALDBG: Memory allocation error for item, %s()", op); return;
    case status::no_snapshot: cal_message_set("CALDBG: Memory allocation error for iinfo, %s()", op); return;
    case status::no_typeinfo: cal_message_set("CALDBG: Memory allocation error for iinfo.typeinfo, %s()", op); return;
    case status::no_import_list: cal_message_set("CALDBG: Memory allocation error for Importing, %s()", op); return;
    case status::no_export_list: cal_message_set("CALDBG: Memory allocation error for Exporting, %s()", op); return;
    case status::no_table_list: cal_message_set("CALDBG: Memory allocation error for Tables, %s()", op); return;
  }
}

}  // namespace cal
