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

#endif
