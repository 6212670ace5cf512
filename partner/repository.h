// The partner's dictionary: structures and function-module interfaces, read
// from a JSON file. Records are laid out as clients lay them out, so a
// client's record travels byte for byte; the loader checks every layout.
#ifndef TOLVEX_PARTNER_REPOSITORY_H
#define TOLVEX_PARTNER_REPOSITORY_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace partner {

struct Field {
  std::string name;  // "" for the single field of a scalar parameter
  int position = 1;  // 1-based
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  int decimals = 0;
  char letter = 'C';  // C D T N X P F I s b
  std::uint32_t type_code() const;
};

struct Layout {
  std::vector<Field> fields;
  std::uint32_t length = 0;  // record length
  const Field *find(const std::string &name) const;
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

struct FunctionDef {
  std::string name;
  std::string text;
  std::vector<Parameter> parameters;
  std::vector<std::string> exceptions;
  const Parameter *find(const std::string &name, char kind) const;
};

// The layout rule clients use: a running position, F aligned to 8, I to 4,
// s to 2; the record ends at the last field, rounded up to 8 when there is
// more than one field.
std::uint32_t aligned_offset(char letter, std::uint32_t position);
std::uint32_t record_length(const std::vector<Field> &fields);

// The fixed length of a letter, or 0 when the length is the field's own.
std::uint32_t fixed_length(char letter);

// Field values. Every field starts at its initial value: blanks for C,
// "0" digits for N, D and T, a packed zero for P, zero bytes otherwise.
void write_initial(const Field &field, char *record);
// A record of the layout holding the initial value of every field; bytes
// between fields are zero.
std::string initial_record(const Layout &layout);

// A field as text: C without trailing blanks, N without leading zeros
// (keeping one), P as a decimal number, numbers in decimal, D T X as stored.
std::string field_text(const Field &field, const char *record);
// Writes a text the way clients write it: C D T left-aligned, N right-aligned,
// P converted, X raw. False (record unchanged) when the text is longer than
// the field or is not a number that fits.
bool set_field_text(const Field &field, char *record, const std::string &text);

std::int32_t get_int(const Field &field, const char *record);
void set_int(const Field &field, char *record, std::int32_t value);

class Repository {
 public:
  // Replaces the contents; on failure the repository is left empty and error
  // names the file, the object and what is wrong with it.
  bool load_file(const std::string &path, std::string &error);
  bool load_text(const std::string &json, std::string &error);

  const FunctionDef *function(const std::string &name) const;
  const Structure *structure(const std::string &name) const;
  const std::map<std::string, FunctionDef> &functions() const { return functions_; }
  const std::map<std::string, Structure> &structures() const { return structures_; }

 private:
  std::map<std::string, Structure> structures_;
  std::map<std::string, FunctionDef> functions_;
};

}  // namespace partner

#endif
