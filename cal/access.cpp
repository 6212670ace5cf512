// What the layers above read and change of a descriptor: each record's
// fields stay the layer's own, and these (with the reads of one field that
// cal.h defines inline) are the only ways in from outside.
#include <cstdio>

#include "cal/cal.h"
#include "cal/types.h"

void cal_fce_rename(cal_fce *fce, const char *name) { bounded_copy(fce->name, name, CAL_NAME_LEN); }
void cal_fce_set_release(cal_fce *fce, const char *release) {
  bounded_copy(fce->release, release, CAL_RELEASE_SIZE - 1);
}
void cal_fce_set_unicode(cal_fce *fce, int unicode) { fce->unicode = unicode; }

void cal_fce_keep_exception(cal_fce *fce, int rc, const char *reported) {
  if (rc == RFC_OK) {
    fce->exception = nullptr;
  } else if (reported != fce->exception) {
    // The library's text goes with its connection: the descriptor keeps a copy.
    std::snprintf(fce->exception_name, sizeof fce->exception_name, "%s", reported ? reported : "");
    fce->exception = reported ? fce->exception_name : nullptr;
  }
}

void cal_fce_next_offset(cal_fce *fce, int offset) { fce->offset_override = offset; }

int cal_fce_call_lists(cal_fce *fce, RFC_PARAMETER **importing, RFC_PARAMETER **exporting, RFC_TABLE **tables) {
  int imports = __cal_count_ifaces(fce, CAL_IMPORT), exports = __cal_count_ifaces(fce, CAL_EXPORT);
  int table_count = __cal_count_ifaces(fce, CAL_TABLE);
  *importing = static_cast<RFC_PARAMETER *>(cal_calloc(imports + 1, sizeof(RFC_PARAMETER)));
  *exporting = static_cast<RFC_PARAMETER *>(cal_calloc(exports + 1, sizeof(RFC_PARAMETER)));
  *tables = static_cast<RFC_TABLE *>(cal_calloc(table_count + 1, sizeof(RFC_TABLE)));
  // The texts of the synchronous call's own.
  if (!*importing || !*exporting || !*tables) {
    cal_message_copy(!*importing   ? "CALDBG: Memory allocation error for Importing, __cal_fce_call()"
                     : !*exporting ? "CALDBG: Memory allocation error for Exporting, __cal_fce_call()"
                                   : "CALDBG: Memory allocation error for Tables, __cal_fce_call()");
    return -1;
  }
  int in = 0, out = 0, t = 0, result = 0;
  for (cal_iface *i = fce->ifaces; i; i = i->next) {
    if (i->kind == CAL_IMPORT) {
      if (i->optional == 1 && i->value_set == 0) continue;
      if (__cal_param_entry(i, &(*importing)[in++], "__cal_fce_call") != 0) result = -1;
    } else if (i->kind == CAL_EXPORT) {
      if (__cal_param_entry(i, &(*exporting)[out++], "__cal_fce_call") != 0) result = -1;
    } else if (i->kind == CAL_TABLE) {
      __cal_table_entry(i, &(*tables)[t++]);
    }
  }
  return result;
}

void cal_iface_mark_set(cal_iface *iface) { iface->value_set = 1; }
void cal_iface_forget_received(cal_iface *iface) { iface->received = 0; }
void cal_iface_set_script_side(cal_iface *iface, void *side) { iface->script_side = side; }

char cal_item_letter(const cal_item *item) {
  const cal_type *t = cal_type_of_code(item->type);
  return t != nullptr ? t->letter : 'C';
}
