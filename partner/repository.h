// The partner's dictionary: structures and function-module interfaces, read
// from a JSON file. Records are laid out as clients lay them out, so a
// client's record travels byte for byte; the loader checks every layout.
#ifndef TOLVEX_PARTNER_REPOSITORY_H
#define TOLVEX_PARTNER_REPOSITORY_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "types/field_types.h"
#include "wire/status.h"

namespace partner {

struct Field {
  std::string name;  // "" for the single field of a scalar parameter
  int position = 1;  // 1-based
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  int decimals = 0;
  char letter = 'C';  // the type's letter: C D T N X P F I s b
  // The row of the letter in the field types' table (character text for a
  // letter of none).
  const types::field_type &type() const {
    const types::field_type *t = types::of_letter(letter);
    return t ? *t : types::FIELD_TYPES[types::CHAR];
  }
  std::uint32_t type_code() const { return type().code; }
};

struct Layout {
  std::vector<Field> fields;
  std::uint32_t length = 0;  // record length
  const Field *find(std::string_view name) const;
};

struct Structure {
  std::string name;
  Layout layout;
};

struct Parameter {
  std::string name;
  char kind = 'I';                       // I import, E export, T table
  const Structure *structure = nullptr;  // none for a scalar
  Layout scalar;                         // the one field of a scalar
  bool optional = false;
  bool has_default = false;
  std::string default_value;
  std::string text;
  const Layout &layout() const { return structure ? structure->layout : scalar; }
};

// Scripted answers (answers.h reads and applies them). Values are kept as
// the bytes a field holds, so a call's record is compared byte for byte.
struct FieldValue {
  std::size_t field;  // index into the layout's fields
  std::string bytes;
};
// What one import or one table must hold for a case to match; fields not
// named are not looked at.
struct Condition {
  std::string parameter;
  std::vector<FieldValue> record;                // an import
  bool rows_given = false;                       // a table: these rows, in order
  std::vector<std::vector<FieldValue>> rows;
  bool count_given = false;                      // a table: this many rows
  std::uint32_t count = 0;
};
// An export or a table as a case fills it: whole records, or the value of
// another parameter.
struct Filling {
  std::string parameter;
  std::string echo;                  // the import or table it takes its value from
  std::vector<std::string> records;  // an export: one record; a table: its rows
};
struct Answer {
  std::vector<Condition> when;
  std::vector<Filling> exports, tables;
  std::string raise;  // an exception key, or
  std::string fail;   // a system failure's text
  int delay_ms = 0;   // how long the partner waits before it answers
};

struct FunctionDef {
  std::string name;
  std::string text;
  std::vector<Parameter> parameters;
  std::vector<std::string> exceptions;
  bool scripted = false;        // has "answers" (possibly none)
  std::vector<Answer> answers;  // tried in order
  std::string served_by;        // a program ID at the gateway, or empty
  std::string file;             // the repository file it came from
  const Parameter *find(const std::string &name, char kind) const;
};

// The layout rule clients use: a running position, each field aligned as its
// type is (F to 8, I to 4, s to 2); the record ends at the last field, rounded
// up to 8 when there is more than one field.
std::uint32_t aligned_offset(char letter, std::uint32_t position);
std::uint32_t record_length(const std::vector<Field> &fields);

// The fixed length of a letter, or 0 when the length is the field's own.
std::uint32_t fixed_length(char letter);

// Field values. Every field starts at its type's initial value: blanks for C,
// "0" digits for N, D and T, a packed zero for P, zero bytes otherwise.
void write_initial(const Field &field, char *record);
// A record of the layout holding the initial value of every field; bytes
// between fields are zero.
std::string initial_record(const Layout &layout);
// The same written over a record of the layout's length that exists already.
void write_initial_record(const Layout &layout, char *record);

// A field as text: C without trailing blanks, N without leading zeros
// (keeping one), P as a decimal number, numbers in decimal, D T X as stored.
std::string field_text(const Field &field, const char *record);
// Writes a text the way clients write it: C D T left-aligned, N right-aligned,
// P converted, X raw. False (record unchanged) when the text is longer than
// the field or is not a number that fits.
bool set_field_text(const Field &field, char *record, std::string_view text);

std::int32_t get_int(const Field &field, const char *record);
void set_int(const Field &field, char *record, std::int32_t value);

// Reads a repository file whole: a regular file of at most max_bytes (a FIFO
// is refused without blocking). A failure's text is the reason alone.
wire::Status read_repository_text(const std::string &path, std::uint64_t max_bytes, std::string &text);

class Repository {
 public:
  // The largest file add_file reads (--max-repository-bytes sets it).
  void set_max_file_bytes(std::uint64_t bytes) { max_file_bytes_ = bytes; }
  std::uint64_t max_file_bytes() const { return max_file_bytes_; }

  // Replaces the contents; on failure the repository is left empty and the
  // failure's text names the file, the object and what is wrong with it.
  wire::Status load_file(const std::string &path);
  wire::Status load_text(const std::string &json);
  // Adds a file and the files it includes to what is loaded already: their
  // structures and functions may not reuse a name that is there, nor one of
  // reserved (modules built into the partner). On failure nothing is added.
  wire::Status add_file(const std::string &path, const std::set<std::string> &reserved);
  wire::Status add_text(const std::string &json, const std::set<std::string> &reserved);

  const FunctionDef *function(const std::string &name) const;
  const Structure *structure(const std::string &name) const;
  const std::map<std::string, FunctionDef> &functions() const { return functions_; }
  const std::map<std::string, Structure> &structures() const { return structures_; }

 private:
  std::map<std::string, Structure> structures_;
  std::map<std::string, FunctionDef> functions_;
  std::uint64_t max_file_bytes_ = UINT64_MAX;  // the partner's own files set no bound of their own
};

}  // namespace partner

#endif
