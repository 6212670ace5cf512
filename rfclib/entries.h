// Parameter and table entries of the API in wire form and back, for the
// client's calls and the server's answers alike.
#ifndef TOLVEX_RFCLIB_ENTRIES_H
#define TOLVEX_RFCLIB_ENTRIES_H

#include <string>
#include <vector>

#include "rfc/rfc.h"
#include "wire/call_codec.h"

namespace rfclib {

// An entry's name: nlen bytes (up to a NUL), or up to the NUL when nlen is 0.
std::string entry_name(const char *name, unsigned int nlen);
// Whether the entry's name is name, as entry_name would give it, without making a string.
bool entry_named(const char *entry, unsigned int nlen, const std::string &name);

// The wire's type code of an entry's type: an installed structure's handle
// travels as TYPE_STRUCTURE, a type code as it is.
std::uint32_t wire_type(RFC_TYPEHANDLE type);

// Each entry up to the one without a name: name, type and length, and with
// values the bytes at addr (views: they must outlive the call).
void params_to_wire(const RFC_PARAMETER *list, std::vector<wire::Param> &out, bool with_values);

// Each received value into the first entry of its name with a buffer, as many
// bytes as both have.
void params_from_wire(const std::vector<wire::Param> &received, RFC_PARAMETER *list);

enum class TableEntries {
  All,       // a call: every entry, one without a table as its row length alone
  WithRows,  // an answer: the entries that hold a table
};

// The rows of the entries' tables, copied into storage (one block, reserved
// at once) that the views then point into. A table that cannot be read fails
// a call (the last error says why) and is left out of an answer.
bool tables_to_wire(const RFC_TABLE *list, TableEntries which, std::vector<wire::Table> &out, std::string &storage);

}  // namespace rfclib

#endif
