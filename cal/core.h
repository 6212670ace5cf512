// The layer's operations on values and tables as they are, without texts:
// each returns a status, and the entry points (entry.cpp) turn a status into
// the text of the operation that reported it.
#ifndef TOLVEX_CAL_CORE_H
#define TOLVEX_CAL_CORE_H

#include <cstddef>

#include "cal/cal.h"

namespace cal {

enum class status {
  ok,
  null_argument,    // no descriptor or no interface name
  no_interface,     // no interface of that name for that kind
  no_item,          // no item of that name in the interface
  no_buffer,        // the record buffer cannot be had
  no_text,          // the item's text cannot be had
  no_defarray,      // the type elements cannot be had
  install_refused,  // the library refused the structure (its code beside)
  no_table,         // the library created no table
  no_row,           // read: the library has no such row
  no_new_row,       // append: the library gave no new row
  no_inserted_row,  // insert: the library gave no row at that number
  row_not_written,  // modify: the library did not write the row
  row_not_deleted,  // delete: the library did not delete the row
  bad_placement,    // an item would lie outside any record (offset and length beside)
  no_iface_memory,  // a new interface cannot be had
  no_item_memory,   // a new item cannot be had
  no_snapshot,      // the interface info cannot be had
  no_typeinfo,      // one interface's item info cannot be had (the rest is there)
  no_import_list,   // a call's lists cannot be had
  no_export_list,
  no_table_list,
};

// What the text of a failure names.
struct detail {
  const char *iface = "";
  const char *item = "";
  int code = 0;            // the library's code
  long long offset = 0;    // and length: of an item that cannot be placed
  int length = 0;
};

// Writes the text of a status as the operation op reports it, naming what
// d says (entry.cpp).
void say(status s, const char *op, const detail &d);

// An interface and one of its items, as a lookup found them.
struct field {
  cal_iface *iface = nullptr;
  cal_item *item = nullptr;
};

status find_iface(cal_fce *fce, const char *iface_name, int kind, cal_iface **out);
status find_field(cal_fce *fce, int kind, const char *iface_name, const char *item_name, field *out);

// Writes a value into the item's field, making the buffer when there is
// none; value_set follows unless kind is TABLE. A text ends at its NUL (for
// X: a block of the field's length); a script's value of n bytes gives X
// min(n, length) bytes and the rest its text; a whole number is stored as
// its decimal text would be.
// (Defined inline in cal/stores.h.)
inline status store_text(const field &f, int kind, const char *text);
inline status store_script(const field &f, int kind, const char *data, std::size_t n);
inline status store_number(const field &f, int kind, long long whole);
// The item's field as its text (owned by the item) at *text.
status read(const field &f, char **text);
// Every item's text in item order, handed to visit.
status read_all(cal_iface *iface, cal_item_visitor visit, void *context);
// The interface's record back to its initial values (made when there is none).
status refresh(cal_iface *iface);

// A table operation on a TABLE interface: *result is the row count of a
// count and 0 otherwise; *code the library's code of a refused structure.
status table(cal_iface *iface, int operation, int row, int *result, int *code);

// ---- Descriptors ------------------------------------------------------------
// Adds the item to the interface of that kind and name exactly, creating the
// interface with its first item.
status add_item(cal_fce *fce, int kind, const char *iface_name, const char *item_name, char letter, int length,
                int decimals, detail *why);
status set_optional(cal_fce *fce, int kind, const char *iface_name, int flag);
// The snapshot of one interface (by name) or of all; *info is the snapshot
// also after no_typeinfo, which leaves that record without items.
status snapshot(cal_fce *fce, const char *iface_name, int kind, cal_iinfo **info);

// ---- Calls --------------------------------------------------------------------
status param_entry(cal_iface *iface, RFC_PARAMETER *entry, detail *why);
void table_entry(cal_iface *iface, RFC_TABLE *entry);
// The synchronous call with these lists: the library's code; the exception
// name the library reported kept on the descriptor.
int call_receive(cal_fce *fce, RFC_HANDLE handle, RFC_PARAMETER *importing, RFC_PARAMETER *exporting,
                 RFC_TABLE *tables);
// The library reads a full-width ID; a shorter text is padded with NULs.
void full_tid(RFC_TID id, const char *tid);

}  // namespace cal

#endif
