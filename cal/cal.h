// The function interface layer: descriptors of remote function modules, their
// parameters and tables, item values as text, internal tables and the
// marshalling of calls. Knows nothing of PHP; memory comes from alloc.h.
//
// Results: 0 success, -1 (or nullptr) a failure whose text is in cal_message,
// anything else a library return code passed through.
#ifndef TOLVEX_CAL_CAL_H
#define TOLVEX_CAL_CAL_H

#include <cstddef>

#include "rfc/rfc.h"
#include "cal/alloc.h"
#include "cal/owner.h"
#include "cal/texts.h"

// Names hold at most 30 characters plus a NUL, in 32-byte fields.
constexpr int CAL_NAME_LEN = 30;
constexpr int CAL_NAME_SIZE = 32;
constexpr int CAL_RELEASE_SIZE = 8;
constexpr int CAL_EXCEPTION_SIZE = 129;  // the longest exception name the bundled library accepts, and its NUL

// Interface kinds. Counting and walking by position take CAL_KIND_ANY as
// "every kind"; a lookup by name also accepts interfaces of kind 0.
enum { CAL_KIND_ANY = 0, CAL_IMPORT = 1, CAL_EXPORT = 2, CAL_TABLE = 3 };

// __cal_table operation codes; rows are numbered from 1.
enum {
  CAL_ITAB_READ = 0,
  CAL_ITAB_APPEND = 1,
  CAL_ITAB_INSERT = 2,
  CAL_ITAB_MODIFY = 3,
  CAL_ITAB_DELETE = 4,
  CAL_ITAB_COUNT = 5,
  CAL_ITAB_CLEAR = 6
};

// __cal_item_type for an item that does not exist: no type code has this value.
constexpr int CAL_NO_TYPE = 32;

namespace cal {
class layout;
class iface_index;
}

// The records' fields are the layer's own: the layers above cal read and
// change a descriptor through the functions of "For the layers above" below
// (scripts/check-records.sh compiles them with TOLVEX_CAL_OPAQUE to hold them
// to that).
#ifndef TOLVEX_CAL_OPAQUE
struct cal_item {
  char name[CAL_NAME_SIZE];  // "" for the single item of a scalar parameter
  int type;                  // RFC type code
  int length;                // bytes inside the record
  int decimals;              // packed numbers only
  char *text;                // text of the last __cal_get, owned by the item
  cal_item *next;
  int keep_blanks;           // CHAR keeps trailing blanks when read
  int offset;                // within the interface's record
  std::size_t text_length;   // bytes of text (an X text may hold NULs)
  std::size_t text_size;     // bytes allocated at text; reused by the next read
};

struct cal_iface {
  char name[CAL_NAME_SIZE];
  int kind;  // CAL_IMPORT, CAL_EXPORT, CAL_TABLE, or 0 unclassified
  cal_item *items;
  RFC_TYPE_ELEMENT *defarray;  // built from items on first need
  int item_count;
  unsigned char *buffer;  // the record; the work area of a table
  int record_length;
  RFC_TYPEHANDLE type_handle;
  ITAB_H itab;
  int optional;
  int value_set;
  int received;  // the server side took this table from an incoming call
  cal_iface *next;
  int buffer_length;  // bytes allocated at buffer; never below record_length
  // Where the items lie and what a reset writes, computed from the items
  // (cal/layout.h); private to the layer.
  cal::layout *layout;
  // ItLeng of itab, asked once per table (cal_iface_take_table forgets it).
  ITAB_H row_length_of;
  unsigned int row_length;
  // What the script side keeps for these items (see cal_script_release);
  // the layer lets it go when an item is added.
  void *script_side;
};

struct cal_fce {
  char name[CAL_NAME_SIZE];
  cal_iface *ifaces;
  char *exception;  // last call's exception name: none, or exception_name
  // The layer's copy of what the library reported, so that the name outlives
  // the connection that reported it (the library frees its own with it).
  char exception_name[CAL_EXCEPTION_SIZE];
  char release[CAL_RELEASE_SIZE];
  int unicode;
  int offset_override;  // -1, or the offset the next added item gets
  // The interfaces by name (cal/index.h); private to the layer.
  cal::iface_index *index;
};
#else
struct cal_item;
struct cal_iface;
struct cal_fce;
#endif

// Read-only snapshot of a descriptor, for listings. Names point into the
// descriptor, so a snapshot must not outlive it.
struct cal_typeinfo {
  const char *name;
  char letter;
  int length;
  int decimals;
  int offset;
};

struct cal_iinfo {
  const char *name;  // nullptr in the terminating record
  int item_count;
  int kind;
  int optional;
  int record_length;
  cal_typeinfo *typeinfo;  // item_count entries, no terminator
};

// The script side may keep its own forms of an interface's item names in
// script_side; adding an item and freeing the descriptor hand it to this
// function, which that side installs once before any descriptor exists.
extern void (*cal_script_release)(void *script_side);

// ---- Descriptors ------------------------------------------------------------
cal_fce *__cal_fce_new(const char *name);
void __cal_fce_free(cal_fce *fce);
int __cal_fce_interface(cal_fce *fce, int kind, const char *iface_name, const char *item_name,
                        char letter, int length, int decimals);
int __cal_fce_optional(cal_fce *fce, int kind, const char *iface_name, int flag);
void __cal_fce_keep_blanks(cal_fce *fce);
cal_iinfo *__cal_fce_getinterface(cal_fce *fce, const char *iface_name, int kind);
void __cal_fce_freeinterface(cal_iinfo *info);

cal_iface *__cal_find_iface(cal_fce *fce, const char *iface_name, int kind);
int __cal_count_ifaces(cal_fce *fce, int kind);
cal_iface *__cal_nth_iface(cal_fce *fce, int kind, int position);
int __cal_count_items(cal_item *items);
cal_item *__cal_find_item(cal_item *items, const char *item_name, int *offset);
int __cal_item_length(cal_fce *fce, int kind, const char *iface_name, const char *item_name);
int __cal_item_type(cal_fce *fce, int kind, const char *iface_name, const char *item_name);
RFC_TYPE_ELEMENT *__cal_build_defarray(cal_item *items, int count);

char *__cal_toupper(char *text);
// strncpy of at most n characters, always NUL at dest[n]: dest needs n+1 bytes.
char *bounded_copy(char *dest, const char *src, std::size_t n);

// ---- Values -----------------------------------------------------------------
// For an X item the value is a block of exactly the item's length, not a text;
// callers holding a value of another size use __cal_set_value.
int __cal_set(cal_fce *fce, int kind, const char *iface_name, const char *item_name,
              const char *value);
// A script value in one lookup: an X item takes min(n, length) bytes into a
// zero-filled field, any other item the text, which must end in a NUL at n
// (as a script's string does). Messages as __cal_set's.
int __cal_set_value(cal_fce *fce, int kind, const char *iface_name, const char *item_name, const char *value,
                    std::size_t n);
// The same stores into an item already found (interface and item of a
// lookup of the given kind): no name is looked up again. 0, or -1 when the
// buffer cannot be had (text in cal_message, as __cal_set writes it). A
// success leaves cal_message as it was: a caller storing a series clears it
// once (__cal_clear_message) before the first.
void __cal_clear_message();
int __cal_set_item_value(cal_iface *iface, cal_item *item, int kind, const char *value, std::size_t n);
int __cal_set_item_number(cal_iface *iface, cal_item *item, int kind, long long value);
// The first item of that name in the interface, or nullptr.
cal_item *__cal_iface_item(cal_iface *iface, const char *item_name);
// 1 when no two items of the interface share a name.
int __cal_iface_names_distinct(cal_iface *iface);
// A whole number, stored exactly as __cal_set_value stores its decimal text.
int __cal_set_number(cal_fce *fce, int kind, const char *iface_name, const char *item_name, long long value);
char *__cal_get(cal_fce *fce, int kind, const char *iface_name, const char *item_name);
// The same read of an item already found (interface and item of a lookup):
// same text, same messages, no name looked up.
char *__cal_get_item(cal_iface *iface, cal_item *item);
// Reads every item of an interface in item order, as __cal_get does one by
// one (same texts), handing each item and its text to visit: one lookup for
// a whole row. The text (length bytes, not NUL-terminated) is valid during
// the visit only; the items' own texts are left as they were. 0, or -1 with
// the text in cal_message.
typedef void (*cal_item_visitor)(void *context, cal_item *item, const char *text, std::size_t length);
int __cal_get_all(cal_fce *fce, int kind, const char *iface_name, cal_item_visitor visit, void *context);
// The same whole-row read of an interface already found: no name looked up.
int __cal_get_all_in(cal_iface *iface, cal_item_visitor visit, void *context);
void __cal_reset_buffer(cal_iface *iface);
int __cal_refresh_internal_buffer(cal_fce *fce, const char *iface_name, int kind);
// The same refresh of an interface already found (same messages).
int __cal_refresh_iface(cal_iface *iface);

// ---- Internal tables --------------------------------------------------------
int __cal_table(cal_fce *fce, int operation, const char *iface_name, int row);
// The same operation on a TABLE interface already found (same messages).
int __cal_table_in(cal_iface *iface, int operation, int row);
void __cal_refresh_interfaces(cal_fce *fce, int kind);
// Puts another table (or none: ITAB_NULL) into the interface, as the server
// side does with a call's tables; the one it had is the caller's to delete.
void cal_iface_take_table(cal_iface *iface, ITAB_H itab);
// Deletes the internal table of every TABLE interface (a server drops the
// previous call's tables before the library hands in new ones).
void cal_fce_drop_tables(cal_fce *fce);
// The tables a library delivered, the i-th entry's to the i-th TABLE
// interface, each marked as received from the incoming call.
void cal_fce_take_delivered_tables(cal_fce *fce, const RFC_TABLE *tables);

// ---- Calls ------------------------------------------------------------------
// Entry builders shared with the server side; operation names the caller in
// the message ("__cal_fce_call" gives "..., __cal_fce_call()").
int __cal_param_entry(cal_iface *iface, RFC_PARAMETER *entry, const char *operation);
void __cal_table_entry(cal_iface *iface, RFC_TABLE *entry);

// The parameter and table lists of one exchange with the library, built
// from a descriptor for the client's calls and the server side alike, and
// freed with it. Each list is zero-filled with one entry more than it holds.
// A list or entry that cannot be had writes its text, ending in the name of
// operation, into cal_message (a later text replaces an earlier one), marks
// the exchange as failed and gives false; the list is kept if it was made.
enum cal_list_rule {
  CAL_LIST_EVERY,     // every interface of the kind, in list order
  CAL_LIST_SENT,      // the imports a call sends: an optional one that holds no value stays out
  CAL_LIST_HELD,      // the tables that have an internal table; the rest stay out
  CAL_LIST_RECEIVED,  // every table, with no table handle: the library hands one in
};
struct cal_lists {
  explicit cal_lists(const char *operation_name) : operation(operation_name) {}
  const char *operation;
  bool failed = false;
  cal::owned<RFC_PARAMETER> importing, exporting;
  cal::owned<RFC_TABLE> tables;
  // The list of kind CAL_IMPORT (into importing) or CAL_EXPORT (exporting).
  bool params(cal_fce *fce, int kind, cal_list_rule rule);
  bool table_list(cal_fce *fce, cal_list_rule rule);
};

int __cal_fce_call(cal_fce *fce, RFC_HANDLE handle);
int __cal_fce_indirect_call(cal_fce *fce, RFC_HANDLE handle, const char *tid);
// Several calls under one TID, run by the partner as one, then the TID
// confirmed. One call goes as __cal_fce_indirect_call sends it.
int __cal_fce_indirect_unit(cal_fce *const *fces, int count, RFC_HANDLE handle, const char *tid);
// Whether the RFC library linked in sends units (an external one may not).
bool __cal_units_supported();

// ---- For the layers above ---------------------------------------------------------
// What the script functions and the objects read and change of a descriptor:
// they go through these, never through a record's fields. What changes a
// record or does more than read one field is cal/access.cpp's.
// An interface and its items are walked in their order:
//   for (cal_iface *i = cal_fce_ifaces(fce); i; i = cal_iface_next(i))
const char *cal_fce_name(const cal_fce *fce);
// Names the descriptor anew (cut to CAL_NAME_LEN characters).
void cal_fce_rename(cal_fce *fce, const char *name);
const char *cal_fce_release(const cal_fce *fce);
void cal_fce_set_release(cal_fce *fce, const char *release);  // cut to CAL_RELEASE_SIZE - 1
int cal_fce_unicode(const cal_fce *fce);
void cal_fce_set_unicode(cal_fce *fce, int unicode);
// The exception name of the last call, or nullptr.
char *cal_fce_exception(const cal_fce *fce);
// After a call answered with rc, what the library reported at reported (it
// was handed cal_fce_exception() to fill): kept as the synchronous call keeps it.
void cal_fce_keep_exception(cal_fce *fce, int rc, const char *reported);
// The offset that the next item added gets; -1 places it at the running position.
void cal_fce_next_offset(cal_fce *fce, int offset);
// The lists of a call as __cal_fce_call builds them (imports that travel,
// every export, every table), each zero-filled with one entry more, from
// cal_calloc (cal_free them, also after a failure). 0, or -1 when a list or
// an entry cannot be had (text in cal_message).
int cal_fce_call_lists(cal_fce *fce, RFC_PARAMETER **importing, RFC_PARAMETER **exporting, RFC_TABLE **tables);

cal_iface *cal_fce_ifaces(const cal_fce *fce);
cal_iface *cal_iface_next(const cal_iface *iface);
const char *cal_iface_name(const cal_iface *iface);
int cal_iface_kind(const cal_iface *iface);
int cal_iface_optional(const cal_iface *iface);
int cal_iface_item_count(const cal_iface *iface);
int cal_iface_record_length(const cal_iface *iface);
// 1 when the interface holds one item named "": a scalar parameter.
int cal_iface_scalar(const cal_iface *iface);
// 1 once the interface has a record (a value stored, a reset or a call).
int cal_iface_has_record(const cal_iface *iface);
// Marks an IMPORT or EXPORT interface as holding a value, as a store does.
void cal_iface_mark_set(cal_iface *iface);
// A table that a server received is the handler's to replace: it becomes
// one the script side fills again.
void cal_iface_forget_received(cal_iface *iface);
// The script side's slot (see cal_script_release).
void *cal_iface_script_side(const cal_iface *iface);
void cal_iface_set_script_side(cal_iface *iface, void *side);

cal_item *cal_iface_items(const cal_iface *iface);
cal_item *cal_item_next(const cal_item *item);
const char *cal_item_name(const cal_item *item);
int cal_item_type(const cal_item *item);
int cal_item_length(const cal_item *item);
int cal_item_decimals(const cal_item *item);
int cal_item_offset(const cal_item *item);
// The letter listings show ('C' for a code of no field type).
char cal_item_letter(const cal_item *item);

#ifndef TOLVEX_CAL_OPAQUE
// Each read of one field is inline: the layers above pay for a call through
// this section no more than they paid for the field itself.
inline const char *cal_fce_name(const cal_fce *fce) { return fce->name; }
inline const char *cal_fce_release(const cal_fce *fce) { return fce->release; }
inline int cal_fce_unicode(const cal_fce *fce) { return fce->unicode; }
inline char *cal_fce_exception(const cal_fce *fce) { return fce->exception; }
inline cal_iface *cal_fce_ifaces(const cal_fce *fce) { return fce->ifaces; }
inline cal_iface *cal_iface_next(const cal_iface *iface) { return iface->next; }
inline const char *cal_iface_name(const cal_iface *iface) { return iface->name; }
inline int cal_iface_kind(const cal_iface *iface) { return iface->kind; }
inline int cal_iface_optional(const cal_iface *iface) { return iface->optional; }
inline int cal_iface_item_count(const cal_iface *iface) { return iface->item_count; }
inline int cal_iface_record_length(const cal_iface *iface) { return iface->record_length; }
inline int cal_iface_scalar(const cal_iface *iface) { return iface->item_count == 1 && iface->items->name[0] == '\0'; }
inline int cal_iface_has_record(const cal_iface *iface) { return iface->buffer != nullptr; }
inline void *cal_iface_script_side(const cal_iface *iface) { return iface->script_side; }
inline cal_item *cal_iface_items(const cal_iface *iface) { return iface->items; }
inline cal_item *cal_item_next(const cal_item *item) { return item->next; }
inline const char *cal_item_name(const cal_item *item) { return item->name; }
inline int cal_item_type(const cal_item *item) { return item->type; }
inline int cal_item_length(const cal_item *item) { return item->length; }
inline int cal_item_decimals(const cal_item *item) { return item->decimals; }
inline int cal_item_offset(const cal_item *item) { return item->offset; }
#endif

// ---- Typed values -----------------------------------------------------------------
// An item's field read and written as the value its type holds, with no text
// between (cal/codec.cpp): the one conversion of each kind of the field types'
// table (types/field_types.h) that the typed and the script values share. The
// text conversion of the classic entry points is another matter (cal/types.h).
// A write takes a value the caller has checked against the field (range,
// digits, length) and makes the interface's record first if it has none: 0,
// or -1 when that cannot be had (or, for a packed number, the library refuses
// the text). A read of an interface without a record reads initial values.
namespace types {
struct field_type;
}
// The item's row of the field types' table; nullptr for a code of no field type.
const types::field_type *cal_item_field_type(const cal_item *item);
int cal_put_integer(cal_iface *iface, const cal_item *item, long long value);
int cal_put_float(cal_iface *iface, const cal_item *item, double value);
// A decimal text of n bytes with the field's decimals at most.
int cal_put_packed(cal_iface *iface, const cal_item *item, const char *text, std::size_t n);
// Characters: the first min(n, length) bytes, blank-filled.
int cal_put_chars(cal_iface *iface, const cal_item *item, const char *text, std::size_t n);
// Digits right-aligned and zero-filled (n at most the length).
int cal_put_digits(cal_iface *iface, const cal_item *item, const char *text, std::size_t n);
// Bytes: the first min(n, length), zero-filled.
int cal_put_bytes(cal_iface *iface, const cal_item *item, const char *bytes, std::size_t n);
long long cal_get_integer(cal_iface *iface, const cal_item *item);
double cal_get_float(cal_iface *iface, const cal_item *item);
// The packed number's decimal text in area (size bytes; 128 hold any field),
// without leading blanks; nullptr when the field holds no packed number.
const char *cal_get_packed(cal_iface *iface, const cal_item *item, char *area, std::size_t size);
// The field's bytes in the record, *length of them (every byte, blanks included).
const char *cal_get_bytes(cal_iface *iface, const cal_item *item, std::size_t *length);

#endif
