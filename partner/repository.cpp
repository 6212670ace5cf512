/*
 * Turns JSON descriptions of structures and function interfaces into checked layouts, and converts
 * single fields of a record between their bytes and text. A load parses a file with its includes,
 * or one text, into documents, then reads all structures before all functions into fresh maps, and
 * merges these into the repository only when everything passed. Trouble on the way is thrown as
 * Invalid and comes out of add_documents as a failed status. Parameters keep the addresses of
 * structures inside the map, so the structures must stay where they are as long as functions use
 * them. The field functions below serve the loader too, which tries a default value on a scratch
 * record.
 */
#include "partner/repository.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "partner/answers.h"
#include "partner/failure.h"
#include "wire/packed.h"
#include "wire/types.h"

namespace partner {

using nlohmann::json;

namespace {

// Counted in bytes, so a letter outside ASCII takes more than one. The messages that refuse a name
// spell out 30 themselves and have to change with it.
constexpr std::size_t MAX_NAME = 30;
// Bounds one field; explicit offsets and record lengths may go to 16 times this. An explicit
// offset plus a length thus ends at 17 MiB at most, far inside 32 bits.
constexpr std::uint32_t MAX_FIELD_LENGTH = 1u << 20;

// Thrown inside the loader only; add_documents turns it into the failure's text.
struct Invalid {
  // Text for the user. Handlers closer to the file catch it and throw it again with the file's
  // name in front.
  std::string what;
};

// Being noreturn, it lets callers use a value right after its check without an else, as
// normal_letter does with its pointer.
[[noreturn]] void invalid(const std::string &what) { throw Invalid{what}; }

// "C D T N X P F I s b": the letters of the table, as files write them.
std::string known_letters() {
  std::string list;
  for (const types::field_type &t : types::FIELD_TYPES)
    if (types::is_field(t)) list += (list.empty() ? "" : " ") + std::string(1, t.letter);
  return list;
}

// A file may write a letter in either case; the field keeps the table's.
char normal_letter(const std::string &s, const std::string &where) {
  // Only s[0] is looked up below, so the length is checked first: "CHAR" would otherwise pass as
  // C.
  if (s.size() != 1) invalid(where + ": type must be one letter of " + known_letters() + ", not \"" + s + "\"");
  const types::field_type *t = types::of_letter(s[0]);
  if (!t) invalid(where + ": unknown type \"" + s + "\" (known: " + known_letters() + ")");
  return t->letter;
}

// The name comes back exactly as written, neither trimmed nor changed in case, and later lookups
// compare it exactly. where is the start of the error text and says whose name it is.
std::string name_of(const json &j, const std::string &where) {
  if (!j.contains("name") || !j["name"].is_string()) invalid(where + ": a name is required");
  std::string name = j["name"].get<std::string>();
  if (name.empty() || name.size() > MAX_NAME)
    invalid(where + ": name \"" + name + "\" must be 1 to 30 characters");
  return name;
}

// Every object of a file has a fixed set of keys: a typo is refused, not
// skipped, so a misspelt "optional" or "functions" never passes unseen.
void only_known_keys(const json &j, std::initializer_list<const char *> keys, const std::string &where) {
  // Callers test for an object themselves, with a text of their own, so anything else passes here.
  if (!j.is_object()) return;
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (const char *k : keys) known = known || it.key() == k;
    if (known) continue;
    std::string list;
    for (const char *k : keys) list += (list.empty() ? "" : ", ") + std::string(k);
    invalid(where + ": unknown key \"" + it.key() + "\" (known: " + list + ")");
  }
}

// The key has to be there, since at() throws without it; callers ask contains first or have a
// default. A number written as 10.0 is refused, because the JSON library holds it as floating
// point.
std::int64_t integer(const json &j, const char *key, const std::string &where) {
  const json &v = j.at(key);
  if (!v.is_number_integer()) invalid(where + ": " + key + " must be an integer");
  return v.get<std::int64_t>();
}

// Type, length and decimals of a field or a scalar parameter.
void read_type(const json &j, Field &f, const std::string &where) {
  if (!j.contains("type") || !j["type"].is_string()) invalid(where + ": a type letter is required");
  f.letter = normal_letter(j["type"].get<std::string>(), where);
  // 0 means that the type has no length of its own and the file must give one. For the other types
  // a stated length is allowed but has to agree.
  std::uint32_t fixed = fixed_length(f.letter);
  if (j.contains("length")) {
    std::int64_t n = integer(j, "length", where);
    if (n < 1 || n > MAX_FIELD_LENGTH) invalid(where + ": length " + std::to_string(n) + " is out of range");
    if (fixed && n != fixed)
      invalid(where + ": type " + std::string(1, f.letter) + " is " + std::to_string(fixed) + " bytes long, not " +
              std::to_string(n));
    f.length = static_cast<std::uint32_t>(n);
  } else if (fixed) {
    f.length = fixed;
  } else {
    invalid(where + ": type " + std::string(1, f.letter) + " needs a length");
  }
  std::int64_t decimals = j.contains("decimals") ? integer(j, "decimals", where) : 0;
  if (f.type().has_decimals) {
    // A packed field holds two digits per byte, less the half byte of its sign: 8 bytes have 2 * 8
    // - 1 = 15 digits, so 15 decimals are accepted and 16 refused. f.length must be set before
    // this check.
    if (decimals < 0 || decimals > 2 * static_cast<std::int64_t>(f.length) - 1)
      invalid(where + ": " + std::to_string(decimals) + " decimals do not fit a packed field of " +
              std::to_string(f.length) + " bytes");
  } else if (decimals != 0) {
    // An explicit "decimals": 0 is accepted for every type; only another value is refused.
    invalid(where + ": only type " + std::string(1, types::FIELD_TYPES[types::PACKED].letter) + " has decimals");
  }
  f.decimals = static_cast<int>(decimals);
}

// Builds the layout field by field in the order of the list, checking each new field against those
// already taken. Nothing is stored here: the caller decides whether the name is still free.
Structure read_structure(const json &j) {
  if (!j.is_object()) invalid("a structure is an object with name and fields");
  Structure s;
  s.name = name_of(j, "structure");
  std::string where = "structure " + s.name;
  only_known_keys(j, {"name", "text", "fields", "length"}, where);
  // With at least one field of at least one byte, a structure's record is never empty; the length
  // check further down counts on that.
  if (!j.contains("fields") || !j["fields"].is_array() || j["fields"].empty())
    invalid(where + ": a structure needs at least one field");
  std::uint32_t position = 0;
  for (const auto &jf : j["fields"]) {
    if (!jf.is_object()) invalid(where + ": a field is an object with name and type");
    Field f;
    f.name = name_of(jf, where + " field");
    std::string fwhere = where + " field " + f.name;
    only_known_keys(jf, {"name", "type", "length", "decimals", "offset", "position"}, fwhere);
    // Names must be unique because Layout::find returns the first match and would hide a second
    // field for good.
    for (const auto &other : s.layout.fields)
      if (other.name == f.name) invalid(fwhere + ": the name is used twice");
    read_type(jf, f, fwhere);
    // Positions count from 1 in the order of the list. A file may state them, but only as a check:
    // a value that differs is refused and never reorders the fields.
    f.position = static_cast<int>(s.layout.fields.size()) + 1;
    if (jf.contains("position") && integer(jf, "position", fwhere) != f.position)
      invalid(fwhere + ": position " + std::to_string(integer(jf, "position", fwhere)) + " should be " +
              std::to_string(f.position));
    // An explicit offset is honoured (a partner's layout may differ from the
    // client's rule); without one the rule places the field.
    position = aligned_offset(f.letter, position);
    if (jf.contains("offset")) {
      std::int64_t off = integer(jf, "offset", fwhere);
      if (off < 0 || off > MAX_FIELD_LENGTH * 16) invalid(fwhere + ": offset " + std::to_string(off) + " is out of range");
      f.offset = static_cast<std::uint32_t>(off);
    } else {
      f.offset = position;
    }
    position += f.length;
    // Two ranges overlap when each starts before the other ends. Next to a field at offset 0 of 4
    // bytes, offset 4 passes (4 < 4 is false) and offset 3 is refused. The new field is not in the
    // list yet, so it is not compared with itself.
    for (const auto &other : s.layout.fields)
      if (f.offset < other.offset + other.length && other.offset < f.offset + f.length)
        invalid(fwhere + " (offsets " + std::to_string(f.offset) + " to " + std::to_string(f.offset + f.length - 1) +
                ") overlaps field " + other.name + " (offsets " + std::to_string(other.offset) + " to " +
                std::to_string(other.offset + other.length - 1) + ")");
    s.layout.fields.push_back(f);
  }
  // Explicit offsets need not rise along the list, so the last field need not be the one that ends
  // last.
  std::uint32_t end = 0;
  for (const auto &f : s.layout.fields) end = std::max(end, f.offset + f.length);
  // This length follows the placing rule alone and knows nothing of explicit offsets, hence the
  // maximum with end below.
  std::uint32_t computed = record_length(s.layout.fields);
  if (j.contains("length")) {
    std::int64_t n = integer(j, "length", where);
    // Bytes after the last field are allowed, a record that cuts a field is not. As end is at
    // least 1, zero and negative lengths fail here too, before the cast.
    if (n < end)
      invalid(where + ": its fields end at byte " + std::to_string(end) + ", beyond the record length " +
              std::to_string(n));
    if (n > MAX_FIELD_LENGTH * 16) invalid(where + ": record length " + std::to_string(n) + " is out of range");
    s.layout.length = static_cast<std::uint32_t>(n);
  } else {
    s.layout.length = std::max(computed, end);
  }
  return s;
}

using StructureLookup = std::function<const Structure *(const std::string &)>;

// Reads one parameter, which has either a structure or a scalar type. The structure is kept as the
// pointer that the lookup returned, not as a copy, so it has to outlive the parameter. fn serves
// the error texts only.
Parameter read_parameter(const json &j, const StructureLookup &structures, const std::string &fn) {
  if (!j.is_object()) invalid("function " + fn + ": a parameter is an object with name and class");
  Parameter p;
  p.name = name_of(j, "function " + fn + " parameter");
  std::string where = "function " + fn + " parameter " + p.name;
  only_known_keys(j, {"name", "class", "type", "length", "decimals", "structure", "optional", "default", "text"}, where);
  // A missing class becomes the empty text and is refused on the next line. A class that is not a
  // string makes the JSON library throw, which add_documents catches as a general exception.
  std::string kind = j.value("class", std::string());
  if (kind != "I" && kind != "E" && kind != "T") invalid(where + ": class must be I, E or T");
  p.kind = kind[0];
  if (j.contains("structure")) {
    if (!j["structure"].is_string()) invalid(where + ": structure must be a name");
    p.structure = structures(j["structure"].get<std::string>());
    if (!p.structure) invalid(where + ": unknown structure " + j["structure"].get<std::string>());
    if (j.contains("type")) invalid(where + ": give a structure or a type, not both");
  } else {
    // The rows of a table are records, so a single type letter is not enough for one.
    if (p.kind == 'T') invalid(where + ": a table needs a structure");
    // A scalar becomes a layout of one field, so that the record functions work for it as for a
    // structure. The field gets no name, which fits the empty field name that RecordRef's
    // accessors have as their default.
    Field f;
    read_type(j, f, where);
    p.scalar.fields.push_back(f);
    p.scalar.length = f.length;
  }
  if (j.contains("optional")) {
    if (!j["optional"].is_boolean()) invalid(where + ": optional must be true or false");
    p.optional = j["optional"].get<bool>();
  }
  if (j.contains("default")) {
    if (p.kind != 'I' || p.structure) invalid(where + ": only scalar imports have a default");
    if (!j["default"].is_string()) invalid(where + ": default must be a text");
    p.has_default = true;
    p.default_value = j["default"].get<std::string>();
    // The default is tried on a scratch record, so a bad one fails the load and not a later call:
    // "12x" for an integer field is refused here. The record is dropped afterwards, and only the
    // text is kept.
    std::string record = initial_record(p.scalar);
    if (!set_field_text(p.scalar.fields[0], &record[0], p.default_value))
      invalid(where + ": default \"" + p.default_value + "\" does not fit the field");
  }
  p.text = j.value("text", std::string());
  return p;
}

constexpr std::size_t MAX_PROGRAM_ID = 64;  // what the gateway registers

// Reads one function with its parameters, exceptions and either answers or served_by. Parameters
// come first because the answers are read against the finished interface.
FunctionDef read_function(const json &j, const StructureLookup &structures) {
  if (!j.is_object()) invalid("a function is an object with name and parameters");
  FunctionDef f;
  f.name = name_of(j, "function");
  only_known_keys(j, {"name", "text", "parameters", "exceptions", "answers", "served_by"}, "function " + f.name);
  f.text = j.value("text", std::string());
  if (j.contains("parameters")) {
    if (!j["parameters"].is_array()) invalid("function " + f.name + ": parameters must be a list");
    for (const auto &jp : j["parameters"]) {
      Parameter p = read_parameter(jp, structures, f.name);
      // The comparison leaves out the class, so an import and an export of one function cannot
      // share a name either.
      for (const auto &other : f.parameters)
        if (other.name == p.name) invalid("function " + f.name + " parameter " + p.name + ": the name is used twice");
      f.parameters.push_back(std::move(p));
    }
  }
  if (j.contains("exceptions")) {
    if (!j["exceptions"].is_array()) invalid("function " + f.name + ": exceptions must be a list of names");
    for (const auto &e : j["exceptions"]) {
      if (!e.is_string() || e.get<std::string>().empty() || e.get<std::string>().size() > MAX_NAME)
        invalid("function " + f.name + ": exception names must be 1 to 30 characters");
      f.exceptions.push_back(e.get<std::string>());
    }
  }
  if (j.contains("served_by")) {
    const json &v = j["served_by"];
    // The string test has to come first: get would throw for another type, and the user would miss
    // this text.
    if (!v.is_string() || v.get<std::string>().empty() || v.get<std::string>().size() > MAX_PROGRAM_ID ||
        v.get<std::string>().find_first_of(" \t\r\n") != std::string::npos)
      invalid("function " + f.name + ": served_by must be a program ID of 1 to 64 characters without blanks");
    // A function is answered from its own list or by another program, so the file must not leave
    // open which of the two applies.
    if (j.contains("answers")) invalid("function " + f.name + ": give answers or served_by, not both");
    f.served_by = v.get<std::string>();
  }
  if (j.contains("answers")) {
    // f must already hold its parameters here, since read_answers is given the function along with
    // the JSON.
    wire::Status read = read_answers(j["answers"], f);
    if (!read.ok()) invalid("function " + f.name + ": " + read.text());
  }
  return f;
}

// One file's document and the name it is reported under.
struct Document {
  // Empty for a repository given as text; error texts then name no file, and read_documents
  // insists on a list of functions.
  std::string file;
  json doc;
};

// The directory part of a path, with its slash ("" for a bare name).
std::string directory_of(const std::string &path) {
  // "/data/a.json" gives "/data/" and "/a.json" gives "/". The slash lets a relative name be
  // appended directly, and it keeps "/data/" from matching the start of "/data2/a.json" when
  // gather compares paths.
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string system_reason(int error) { return std::strerror(error); }

// Where a JSON syntax error is, as line and column. The file's content is not
// quoted: an include that is not JSON may hold anything.
std::string syntax_error(const std::string &text, const json::parse_error &e) {
  std::size_t at = std::min<std::size_t>(e.byte ? e.byte - 1 : 0, text.size());
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "not JSON: syntax error at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// What one add_file reads: the files, each once, and the directory that
// includes must stay inside.
struct Reading {
  std::string root;  // the real directory of the file named first, with a slash
  // Limits each file by itself, not the sum of all files.
  std::uint64_t max_bytes;
  // In the order in which files were finished: an included file stands before the one that
  // includes it.
  std::vector<Document> docs;
  // Real paths, so a file reached through a symlink or a different spelling still counts as the
  // same one.
  std::set<std::string> seen;
  std::vector<std::string> stack;  // real paths of the files being read
};

// Reads path and, before it, every file it includes (each file once; an
// include is relative to the including file's directory and stays inside
// the directory of the file named first). including is the file whose
// include path is, empty for the file named first.
void gather(const std::string &path, Reading &r, const std::string &including = std::string()) {
  char resolved[PATH_MAX];
  // realpath removes symlinks and ".." steps; without that, the comparisons below would look at
  // spellings instead of files.
  if (!::realpath(path.c_str(), resolved)) {
    // errno is saved before the message is put together, since building strings may change it.
    int error = errno;
    if (including.empty()) invalid("cannot read repository file " + path + ": " + system_reason(error));
    invalid("repository file " + including + " includes " + path + ", which cannot be read: " + system_reason(error));
  }
  const std::string real = resolved;
  // Looked at before the file is opened, and on the real path, so neither "../" nor a symlink in
  // the directory leads out of it. The file named first sets the root and is exempt.
  if (!including.empty() && real.compare(0, r.root.size(), r.root) != 0)
    invalid("repository file " + including + " includes " + path + (real == path ? "" : " (" + real + ")") +
            ", which is outside " + r.root.substr(0, r.root.size() - 1) +
            ": includes stay inside the directory of the repository file given to the partner");
  // Must come before the test of seen: a file still being read is already in that set, so a
  // including b including a would end quietly there instead of being reported.
  for (const auto &open : r.stack)
    if (open == real) invalid("repository file " + path + " includes itself (through " + including + ")");
  // A file that two others include is read the first time and skipped the second; reading it again
  // would report all its names as described twice.
  if (!r.seen.insert(real).second) return;
  Document d;
  d.file = path;
  std::string text;
  // Opens the real path that was checked above, while messages and relative includes go on using
  // the path as it was given.
  wire::Status read = read_repository_text(real, r.max_bytes, text);
  if (!read.ok()) {
    if (including.empty()) invalid("cannot read repository file " + path + ": " + read.text());
    invalid("repository file " + including + " includes " + path + ", which cannot be read: " + read.text());
  }
  try {
    d.doc = json::parse(text);
  } catch (const json::parse_error &e) {
    invalid("repository file " + path + ": " + syntax_error(text, e));
  }
  if (!d.doc.is_object()) invalid("repository file " + path + ": the repository must be an object with structures and functions");
  try {
    only_known_keys(d.doc, {"structures", "functions", "include"}, "the repository");
  } catch (const Invalid &e) {
    invalid("repository file " + path + ": " + e.what);
  }
  // On the stack only while its includes are read. When something throws, the entry stays, which
  // does no harm because the whole Reading is dropped with it.
  r.stack.push_back(real);
  if (d.doc.contains("include")) {
    const json &inc = d.doc["include"];
    if (!inc.is_array()) invalid("repository file " + path + ": include must be a list of file names");
    for (const auto &name : inc) {
      if (!name.is_string() || name.get<std::string>().empty())
        invalid("repository file " + path + ": include must be a list of file names");
      std::string target = name.get<std::string>();
      // An absolute name is taken as it is, but it has to pass the same test against the root.
      gather(target[0] == '/' ? target : directory_of(path) + target, r, path);
    }
  }
  r.stack.pop_back();
  // Added after its includes, so when two files describe one name, the included file counts as the
  // first. d stays a local until here because the recursion lets r.docs grow, which may move its
  // elements.
  r.docs.push_back(std::move(d));
}

// Structures of every document first, then functions, so that a file may
// use a structure that another file describes.
void read_documents(const std::vector<Document> &docs, const std::map<std::string, Structure> &known_structures,
                    const std::map<std::string, FunctionDef> &known_functions, const std::set<std::string> &reserved,
                    std::map<std::string, Structure> &structures, std::map<std::string, FunctionDef> &functions) {
  auto in_file = [](const Document &d, const std::string &what) {
    return d.file.empty() ? what : "repository file " + d.file + ": " + what;
  };
  // Where a name was described first, for the text of a second description.
  auto twice = [](const std::string &what, const std::string &first, const Document &d) {
    return what + " is described twice" +
           (first == d.file ? std::string(" in this file")
                            : ", here and in repository file " + first);
  };
  // Structures do not record their file as functions do, so it is kept here for the message about
  // a second description.
  std::map<std::string, std::string> structure_files;
  for (const auto &d : docs) {
    try {
      if (d.doc.contains("structures")) {
        if (!d.doc["structures"].is_array()) invalid("structures must be a list");
        for (const auto &js : d.doc["structures"]) {
          Structure s = read_structure(js);
          // Copied because s is moved into the map before the name is used for the last time.
          std::string name = s.name;
          if (known_structures.count(name)) invalid("structure " + name + " is built in; choose another name");
          // emplace leaves an existing entry alone, and the file is noted only after success, so
          // structure_files still names the first description here.
          if (!structures.emplace(name, std::move(s)).second)
            invalid(twice("structure " + name, structure_files[name], d));
          structure_files[name] = d.file;
        }
      }
    } catch (const Invalid &e) {
      invalid(in_file(d, e.what));
    }
  }
  // Looks among the structures of this load, then among those the repository had before; no name
  // can be in both, as the loop above refuses it. The addresses stay valid because a std::map does
  // not move its nodes when others are added.
  StructureLookup lookup = [&](const std::string &name) -> const Structure * {
    auto added = structures.find(name);
    if (added != structures.end()) return &added->second;
    auto known = known_structures.find(name);
    return known == known_structures.end() ? nullptr : &known->second;
  };
  for (const auto &d : docs) {
    try {
      if (!d.doc.contains("functions")) {
        // Only a text has an empty file name. It cannot include anything, so it has to bring its
        // functions itself, whereas a file may hold just structures or includes.
        if (d.file.empty()) invalid("functions must be a list");
        continue;  // a file of structures only
      }
      if (!d.doc["functions"].is_array()) invalid("functions must be a list");
      for (const auto &jf : d.doc["functions"]) {
        FunctionDef f = read_function(jf, lookup);
        f.file = d.file;
        std::string name = f.name;
        // Checks both what the repository already holds and the names the caller reserved, so a
        // load can add functions but never replace one.
        if (known_functions.count(name) || reserved.count(name))
          invalid("function " + name + " is a module built into the partner; choose another name");
        auto first = functions.find(name);
        if (first != functions.end()) invalid(twice("function " + name, first->second.file, d));
        functions.emplace(name, std::move(f));
      }
    } catch (const Invalid &e) {
      invalid(in_file(d, e.what));
    }
  }
}

// Each byte of the field written once: the text, and the fill beside it.
void put_text(char *p, std::uint32_t n, std::string_view text, char fill, bool right) {
  // With n = 5 and the text "42", filling with '0' on the right side gives "00042", and filling
  // with blanks on the left side gives "42" and three blanks. Longer text would be cut at its end,
  // but set_field_text refuses it beforehand.
  std::size_t k = std::min<std::size_t>(text.size(), n);
  char *at = right ? p + n - k : p;
  std::memset(right ? p : p + k, fill, n - k);
  // An empty string_view may have a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (k) std::memcpy(at, text.data(), k);
}

}  // namespace

// Exact comparison, null when there is none. The result points into fields and is lost when that
// vector changes.
const Field *Layout::find(std::string_view name) const {
  for (const auto &f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

// Name and class both have to match, so asking for an import does not find an export of that name.
const Parameter *FunctionDef::find(const std::string &name, char kind) const {
  for (const auto &p : parameters)
    if (p.name == name && p.kind == kind) return &p;
  return nullptr;
}

// 0 stands for a type whose length varies and also for an unknown letter; read_type has refused
// unknown letters before it asks.
std::uint32_t fixed_length(char letter) {
  const types::field_type *t = types::of_letter(letter);
  return t ? t->fixed_length : 0;
}

// An unknown letter leaves the position as it is.
std::uint32_t aligned_offset(char letter, std::uint32_t position) {
  const types::field_type *t = types::of_letter(letter);
  return t ? static_cast<std::uint32_t>(types::aligned(*t, position)) : position;
}

// Places the fields one after the other by the alignment rule and ignores the offsets stored in
// them. Without fields, end stays 0.
std::uint32_t record_length(const std::vector<Field> &fields) {
  std::uint32_t position = 0, end = 0;
  for (const auto &f : fields) {
    position = aligned_offset(f.letter, position);
    end = position + f.length;
    position = end;
  }
  return static_cast<std::uint32_t>(types::record_length(end, fields.size()));
}

void write_initial(const Field &f, char *record) {
  char *p = record + f.offset;
  const types::field_type &t = f.type();
  if (t.initial == types::initial::packed_zero) {
    // Packed zero is not a run of zero bytes, because the last half byte holds the sign. The field
    // is therefore written by encoding the text "0".
    std::memset(p, 0, f.length);
    wire::text_to_packed("0", f.decimals, p, f.length);
  } else {
    std::memset(p, types::fill_byte(t), f.length);
  }
}

// A layout of length 0 gives an empty string; taking the address of its first character is still
// valid for std::string.
std::string initial_record(const Layout &layout) {
  std::string record(layout.length, '\0');
  write_initial_record(layout, &record[0]);
  return record;
}

void write_initial_record(const Layout &layout, char *record) {
  // Clears the gaps between fields and behind the last one, which no field writes. It has to run
  // first, as it would wipe out the fields' own initial values. record must have room for
  // layout.length bytes.
  if (layout.length) std::memset(record, 0, layout.length);
  for (const auto &f : layout.fields) write_initial(f, record);
}

// The reverse of set_field_text, though padding is dropped on the way: blanks at the end of a
// text, zeros at the start of digits. record must reach to the end of the field.
std::string field_text(const Field &f, const char *record) {
  const char *p = record + f.offset;
  switch (f.type().conversion) {
    case types::conversion::text: {
      // Only blanks at the end go, those in front stay; a field of blanks alone gives the empty
      // text.
      std::size_t n = f.length;
      while (n > 0 && p[n - 1] == ' ') --n;
      return std::string(p, n);
    }
    case types::conversion::digits: {
      // Stops before the last digit, so "00042" gives "42" and "00000" gives "0" instead of
      // nothing.
      std::size_t i = 0;
      while (i + 1 < f.length && p[i] == '0') ++i;
      return std::string(p + i, f.length - i);
    }
    case types::conversion::packed: {
      std::string text;
      // Bytes that are not a valid packed number give the empty text, so a caller cannot tell them
      // from an empty value.
      return wire::packed_to_text(p, f.length, f.decimals, text).ok() ? text : "";
    }
    case types::conversion::floating: {
      double v;
      // Copied because an explicit offset may put the field at an address where a double must not
      // be read directly.
      std::memcpy(&v, p, sizeof v);
      std::ostringstream s;
      s << v;
      return s.str();
    }
    case types::conversion::integer: return std::to_string(types::load_integer(f.type(), p));
    // These types have no shorter form and are returned with their full length, padding and zero
    // bytes included.
    case types::conversion::date:
    case types::conversion::time:
    case types::conversion::raw:
    case types::conversion::table: break;
  }
  return std::string(p, f.length);
}

// Writes text into the field by its type and returns false when it does not fit. Text that is too
// long and integers that are malformed or out of range leave the record untouched, since the
// checks come before the write.
bool set_field_text(const Field &f, char *record, std::string_view text) {
  char *p = record + f.offset;
  const types::field_type &t = f.type();
  switch (t.conversion) {
    case types::conversion::text:
    case types::conversion::date:
    case types::conversion::time:
    case types::conversion::digits:
    case types::conversion::raw:
    case types::conversion::table:
      if (text.size() > f.length) return false;
      if (text.empty()) {
        // Empty text sets the type's fill byte throughout, for dates and times as well, which get
        // blanks only when there is some text to pad.
        std::memset(p, types::fill_byte(t), f.length);
      } else {
        // A short date or time is padded with blanks, as clients write it.
        const bool date_time = t.conversion == types::conversion::date || t.conversion == types::conversion::time;
        put_text(p, f.length, text, date_time ? ' ' : types::fill_byte(t), t.conversion == types::conversion::digits);
      }
      return true;
    case types::conversion::packed: {
      return wire::text_to_packed(std::string(text), f.decimals, p, f.length).ok();
    }
    case types::conversion::floating:
    case types::conversion::integer: {
      // Numbers: the whole text must be one, so a typo in a file is not read as 0.
      if (text.empty()) {
        // Empty text means zero for numbers; stod and stoll would throw for it.
        std::memset(p, 0, f.length);
        return true;
      }
      // Receives how many characters the conversion took. "12x" stops after 2 of 3 and is refused;
      // blanks in front are skipped and counted, so " 12" passes while "12 " does not.
      std::size_t used = 0;
      const std::string number(text);
      try {
        if (t.conversion == types::conversion::floating) {
          double v = std::stod(number, &used);
          if (used != number.size()) return false;
          std::memcpy(p, &v, sizeof v);
          return true;
        }
        long long v = std::stoll(number, &used);
        // The range is checked in 64 bits before the value is narrowed: for a type with a maximum
        // of 255, 300 is refused instead of being stored as 44.
        if (used != number.size() || v < t.min || v > t.max) return false;
        types::store_integer(t, p, v);
        return true;
      } catch (const std::exception &) {
        // stod and stoll throw when there is no number at all or when it is too large for their
        // own type; both count as text that does not fit.
        return false;
      }
    }
  }
  return false;
}

std::int32_t get_int(const Field &f, const char *record) {
  std::int32_t v;
  std::memcpy(&v, record + f.offset, sizeof v);
  return v;
}

// Counterpart of get_int with the same precondition: the field must be four bytes long, or its
// neighbours are overwritten.
void set_int(const Field &f, char *record, std::int32_t value) { std::memcpy(record + f.offset, &value, sizeof value); }

namespace {

// The regular file open at fd, whole, if it has at most max_bytes.
wire::Status read_open_file(int fd, std::uint64_t max_bytes, std::string &text) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(system_reason(errno));
  // The kind is tested before the size, since st_size says nothing useful about a FIFO or a
  // device.
  if (!S_ISREG(st.st_mode)) return failed("it is not a regular file");
  // Refused before the buffer is sized, so a huge file costs no memory.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return failed("it has " + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(max_bytes) +
                  " a repository file may have (--max-repository-bytes)");
  text.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // read may return less than was asked for, so it is repeated until the size from fstat is
  // reached; whatever is appended to the file meanwhile is left out.
  while (got < text.size()) {
    ssize_t n = ::read(fd, &text[got], text.size() - got);
    // A signal arrived before any data did; that is no error, and the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      text.clear();
      return failed(system_reason(errno));
    }
    if (n == 0) break;  // shorter now than fstat said: what is there
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return wire::Status::OK();
}

}  // namespace

wire::Status read_repository_text(const std::string &path, std::uint64_t max_bytes, std::string &text) {
  // O_NONBLOCK: a FIFO or a device opens without waiting for a writer, and
  // fstat then refuses it before anything is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed(system_reason(errno));
  // The result is held back so that the descriptor is closed on success and failure alike.
  wire::Status read = read_open_file(fd, max_bytes, text);
  ::close(fd);
  return read;
}

// Replaces the whole content. The maps are emptied before the file is read, so a failed load
// leaves the repository empty, and pointers obtained from function or structure earlier are no
// longer valid. No names are reserved here.
wire::Status Repository::load_file(const std::string &path) {
  structures_.clear();
  functions_.clear();
  return add_file(path, {});
}

// Empties the repository first, as load_file does, with the same effect on failure and on older
// pointers.
wire::Status Repository::load_text(const std::string &text) {
  structures_.clear();
  functions_.clear();
  return add_text(text, {});
}

namespace {

// Shared by files and text. read is a function rather than a finished list so that whatever it
// throws lands in the handlers below. The repository's maps stay as they were until every document
// has passed.
wire::Status add_documents(const std::function<std::vector<Document>()> &read,
                           std::map<std::string, Structure> &structures_,
                           std::map<std::string, FunctionDef> &functions_, const std::set<std::string> &reserved) {
  std::map<std::string, Structure> structures;
  std::map<std::string, FunctionDef> functions;
  try {
    read_documents(read(), structures_, functions_, reserved, structures, functions);
  } catch (const Invalid &e) {
    return failed(e.what);
  } catch (const std::exception &e) {
    // Chiefly errors of the JSON library, such as a "text" that is not a string; these messages
    // carry no file name.
    return failed(e.what());
  }
  // Parameters point at structures by address: merge moves nodes, never their contents.
  structures_.merge(structures);
  // merge would leave a name behind that its target already has, and a structure left behind would
  // die with the local map while parameters still point to it. read_documents has refused such
  // names, so both local maps end up empty.
  functions_.merge(functions);
  return wire::Status::OK();
}

}  // namespace

wire::Status Repository::add_file(const std::string &path, const std::set<std::string> &reserved) {
  return add_documents(
      [&] {
        Reading r;
        r.max_bytes = max_file_bytes_;
        char resolved[PATH_MAX];
        // The directory of the file itself, symlinks resolved: what it includes stays there.
        if (::realpath(path.c_str(), resolved)) r.root = directory_of(resolved);
        gather(path, r);
        // A member of a local is not moved by itself on return; without std::move all parsed
        // documents would be copied.
        return std::move(r.docs);
      },
      structures_, functions_, reserved);
}

wire::Status Repository::add_text(const std::string &text, const std::set<std::string> &reserved) {
  return add_documents(
      [&] {
        Document d;
        try {
          d.doc = json::parse(text);
        } catch (const json::parse_error &e) {
          invalid(syntax_error(text, e));
        }
        if (!d.doc.is_object()) invalid("the repository must be an object with structures and functions");
        only_known_keys(d.doc, {"structures", "functions", "include"}, "the repository");
        // Includes are relative to the directory of a file, which a text does not have. The key is
        // still listed as known above, so the user gets this reason and not "unknown key".
        if (d.doc.contains("include")) invalid("a repository given as text cannot include files");
        return std::vector<Document>{std::move(d)};
      },
      structures_, functions_, reserved);
}

// Null when the name is unknown. The pointer survives add_file and add_text, which only add nodes
// to the map, but not load_file or load_text.
const FunctionDef *Repository::function(const std::string &name) const {
  auto it = functions_.find(name);
  return it == functions_.end() ? nullptr : &it->second;
}

// Null when the name is unknown; the pointer lasts as long as one from function does.
const Structure *Repository::structure(const std::string &name) const {
  auto it = structures_.find(name);
  return it == structures_.end() ? nullptr : &it->second;
}

}  // namespace partner
