/*
 * Answers a client's questions about functions and structures in rows sized for the release that
 * the profile reports. The DiscoveryInterfaces constructor lays out those rows and the modules'
 * parameters. The rfc_ functions later look the columns up by name and fill them from the
 * repository's definitions. The three that return tables check the caller's row length first, then
 * clear the table and append to it. Errors are recorded in the ModuleContext by fail or raise, and
 * the helpers then return false or nullptr so that the function stops at once.
 */
#include "partner/discovery_modules.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "partner/application.h"
#include "wire/frame.h"

namespace partner {
namespace {

// What a client of this release reads: 10-character table and field names
// for release 3, an OPTIONAL column from 4.6 on.
std::uint32_t name_width(const Profile &p) { return !p.release.empty() && p.release[0] == '3' ? 10 : 30; }
// Releases are compared as text: "46C" passes by its first two characters and "620" by its first
// digit, while "45B", "31I" and an empty release do not.
bool has_optional_column(const Profile &p) {
  return !p.release.empty() && (p.release[0] > '4' || p.release.compare(0, 2, "46") == 0);
}

// One field of a layout written by hand. Its length is in bytes; position and offset are worked
// out by layout().
struct Column {
  const char *name;
  char letter;
  std::uint32_t length;
};

// Fields placed by the clients' rule, so that rows travel byte for byte.
Layout layout(std::initializer_list<Column> columns) {
  Layout l;
  std::uint32_t position = 0;
  for (const Column &s : columns) {
    Field f;
    f.name = s.name;
    f.letter = s.letter;
    f.length = s.length;
    f.position = static_cast<int>(l.fields.size()) + 1;
    f.offset = position = aligned_offset(f.letter, position);
    position += f.length;
    l.fields.push_back(f);
  }
  l.length = record_length(l.fields);
  return l;
}

// A scalar is a layout of one field with an empty name, which is why the modules below pass "" to
// set_int and set_text.
Parameter scalar(const char *name, char kind, char letter, std::uint32_t length, bool optional = false) {
  Parameter p;
  p.name = name;
  p.kind = kind;
  p.scalar = layout({{"", letter, length}});
  p.optional = optional;
  return p;
}

// Keeps the address of s, not a copy: the structure must outlive the parameter and must not move.
Parameter structured(const char *name, char kind, const Structure &s) {
  Parameter p;
  p.name = name;
  p.kind = kind;
  p.structure = &s;
  return p;
}

// Fields whose bytes are characters take several bytes a character on a Unicode system.
bool char_like(const Field &f) { return f.type().characters; }

// A column of an answer's rows, found once for all of them; nullptr when
// this profile's clients do not have it.
const Field *column(const TableData &t, const char *name) { return t.layout->find(name); }

// A column that every profile has: the rows are laid out in this file, so
// a missing one is a module out of step with its interface.
const Field &required(const TableData &t, const char *name) {
  // Throws instead of failing the call, because no input from a client can cause this: only a
  // layout above that lacks the column.
  const Field *f = column(t, name);
  if (!f) throw std::out_of_range("no field \"" + std::string(name) + "\"");
  return *f;
}

// A text into a C field, or false when it does not fit: a name cut short
// would describe another object.
bool put(ModuleContext &c, char *row, const Field *f, std::string_view text, bool cut = false) {
  if (!f) return true;  // a column this profile's clients do not have
  // With cut set, a long text is clipped to the column instead. That is used for defaults and
  // descriptions, where a shortened text does not name a different object.
  if (text.size() > f->length && !cut) {
    c.fail("\"" + std::string(text) + "\" is longer than the " + std::to_string(f->length) + " characters of " +
           f->name + " that clients of release " + c.profile->release + " read");
    return false;
  }
  set_field_text(*f, row, text.substr(0, f->length));
  return true;
}

// A number into an N column, right-aligned with leading zeros.
bool put_number(ModuleContext &c, char *row, const Field &f, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so the buffer is always big enough. to_chars writes no
  // terminator, hence the explicit count.
  char digits[24];
  const auto n = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  // A number with too many digits fails the call and is not shortened: 1234567 does not fit the
  // six digits of INTLENGTH, and 234567 would be a wrong length.
  if (!set_field_text(f, row, std::string_view(digits, n))) {
    c.fail("the value " + std::to_string(value) + " of " + f.name + " does not fit its " +
           std::to_string(f.length) + " digits");
    return false;
  }
  return true;
}

// The answer goes back in the caller's row length; rows laid out for another
// release would be read field by field at the wrong places.
bool rows_fit(ModuleContext &c, const std::string &name) {
  TableData &t = c.table(name);
  if (!t.returned || t.caller_row_length == t.layout->length) return true;
  c.fail(c.function->name + ": rows of " + name + " are " + std::to_string(t.layout->length) +
         " bytes for release " + c.profile->release + ", the caller sent " + std::to_string(t.caller_row_length));
  return false;
}

// Returns nullptr once NOT_FOUND has been raised, so a caller only has to return.
const Structure *find_structure(ModuleContext &c) {
  std::string name = c.param("TABNAME").text();
  const Structure *s = c.repository->structure(name);
  if (!s) c.raise("NOT_FOUND", "Structure " + name + " not found");
  return s;
}

}  // namespace

// Structures are built before the functions because parameters point at them. A std::map leaves
// its nodes in place when more are inserted or when the map itself is moved, so those pointers
// stay valid.
DiscoveryInterfaces::DiscoveryInterfaces(const Profile &profile) {
  const std::uint32_t w = name_width(profile);
  auto structure = [this](const char *name, Layout l) -> const Structure & {
    Structure &s = structures_[name];
    s.name = name;
    s.layout = std::move(l);
    return s;
  };
  // The 200-character system record: the fields clients read, blanks between.
  const Structure &rfcsi = structure(
      "RFCSI_EXPORT",
      layout({{"RFCPROTO", 'C', 3}, {"RFCCHARTYP", 'C', 4}, {"__PREFIX", 'C', 104}, {"RFCSAPRL", 'C', 4},
              {"__POSTFIX", 'C', 85}}));
  Layout params = layout({{"PARAMCLASS", 'C', 1}, {"PARAMETER", 'C', 30}, {"TABNAME", 'C', w},
                          {"FIELDNAME", 'C', w}, {"EXID", 'C', 1}, {"POSITION", 'N', 4}, {"OFFSET", 'N', 6},
                          {"INTLENGTH", 'N', 6}, {"DECIMALS", 'N', 6}, {"DEFAULT", 'C', 21},
                          {"PARAMTEXT", 'C', 79}, {"OPTIONAL", 'C', 1}});
  // OPTIONAL is the last column, so dropping it shifts no other offset; only the record length has
  // to be worked out again. A column added after it would be the one removed here.
  // rfc_get_function_interface then finds no OPTIONAL column, and put skips it.
  if (!has_optional_column(profile)) {
    params.fields.pop_back();
    params.length = record_length(params.fields);
  }
  const Structure &params_p = structure("PARAMS_P", std::move(params));
  const Structure &fields = structure(
      "FIELDS", layout({{"TABNAME", 'C', w}, {"FIELDNAME", 'C', w}, {"POSITION", 'N', 4}, {"OFFSET", 'N', 6},
                        {"INTLENGTH", 'N', 6}, {"DECIMALS", 'N', 6}, {"EXID", 'C', 1}}));
  // Names are 30 characters wide here whatever the release, and the numbers are integers of type
  // I, so they are written with set_int and not as digits.
  const Structure &wide_fields = structure(
      "FIELDS_UNICODE",
      layout({{"TABNAME", 'C', 30}, {"FIELDNAME", 'C', 30}, {"POSITION", 'I', 4}, {"EXID", 'C', 1},
              {"DECIMALS", 'I', 4}, {"OFFSET_B1", 'I', 4}, {"LENGTH_B1", 'I', 4}, {"OFFSET_B2", 'I', 4},
              {"LENGTH_B2", 'I', 4}, {"OFFSET_B4", 'I', 4}, {"LENGTH_B4", 'I', 4}}));

  auto add = [this](const char *name, std::vector<Parameter> parameters, std::vector<std::string> exceptions) {
    FunctionDef &f = functions_[name];
    f.name = name;
    f.parameters = std::move(parameters);
    f.exceptions = std::move(exceptions);
  };
  add("RFC_SYSTEM_INFO",
      {scalar("CURRENT_RESOURCES", 'E', 'I', 4), scalar("DIALOG_USER_TYPE", 'E', 'C', 1),
       scalar("MAXIMAL_RESOURCES", 'E', 'I', 4), scalar("RECOMMENDED_DELAY", 'E', 'I', 4),
       scalar("RFC_LOGIN_COMPLETE", 'E', 'C', 1), structured("RFCSI_EXPORT", 'E', rfcsi)},
      {});
  add("RFC_GET_FUNCTION_INTERFACE_P",
      {scalar("FUNCNAME", 'I', 'C', 30), scalar("NONE_UNICODE_LENGTH", 'I', 'C', 1, true),
       structured("PARAMS_P", 'T', params_p)},
      {"FU_NOT_FOUND"});
  add("RFC_GET_STRUCTURE_DEFINITION_P",
      {scalar("TABNAME", 'I', 'C', w), scalar("TABLENGTH", 'E', 'N', 6), structured("FIELDS", 'T', fields)},
      {"NOT_FOUND"});
  add("RFC_GET_UNICODE_STRUCTURE",
      {scalar("TABNAME", 'I', 'C', 30), scalar("ALLOW_HALF_DEEP", 'I', 'C', 1, true),
       scalar("SKIP_UTF16_INFO", 'I', 'C', 1, true), scalar("SKIP_UCS_4_INFO", 'I', 'C', 1, true),
       scalar("B1_TABLENGTH", 'E', 'I', 4), scalar("B2_TABLENGTH", 'E', 'I', 4), scalar("B4_TABLENGTH", 'E', 'I', 4),
       scalar("CHAR_LENGTH", 'E', 'I', 4), scalar("UUID", 'E', 'X', 16), structured("FIELDS", 'T', wide_fields)},
      {"NOT_FOUND"});
}

// The pointer leads into the map and is good for as long as this object keeps its functions; an
// unknown name gives nullptr.
const FunctionDef *DiscoveryInterfaces::function(const std::string &name) const {
  auto it = functions_.find(name);
  return it == functions_.end() ? nullptr : &it->second;
}

WidthLayout char_width_layout(const Layout &layout, unsigned k) {
  WidthLayout out;
  out.offsets.reserve(layout.fields.size());
  out.lengths.reserve(layout.fields.size());
  if (k == 1) {
    for (const Field &f : layout.fields) {
      out.offsets.push_back(f.offset);
      out.lengths.push_back(f.length);
    }
    out.length = layout.length;
    return out;
  }
  // 64-bit sums keep a 32-bit length times 4 from wrapping.
  std::uint64_t position = 0, end = 0;
  for (const Field &f : layout.fields) {
    bool chars = char_like(f);
    std::uint64_t bytes = chars ? std::uint64_t(f.length) * k : f.length;
    // The first aligned offset at or after 1 is the alignment itself: 4 for a type aligned to four
    // bytes, 1 for one that may start anywhere.
    std::uint64_t align = chars ? k : aligned_offset(f.letter, 1);
    // Rounds up to the next multiple of align: position 6 with align 4 gives (6 + 3) / 4 * 4 = 8.
    position = (position + align - 1) / align * align;
    out.offsets.push_back(static_cast<std::uint32_t>(position));
    out.lengths.push_back(static_cast<std::uint32_t>(bytes));
    position += bytes;
    end = position;
  }
  end = types::record_length(end, layout.fields.size());
  out.length = static_cast<std::uint32_t>(end);
  return out;
}

void rfc_system_info(ModuleContext &c) {
  const Profile &p = *c.profile;
  // Stops before any field is written, so a client can be tested against a system that refuses
  // this call.
  if (p.system_info_fails) {
    c.fail("RFC_SYSTEM_INFO is switched off on this system (profile " + p.name + ")");
    return;
  }
  RecordRef si = c.param("RFCSI_EXPORT");
  // The protocol version in three digits, made once.
  static const std::string proto = [] {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(wire::VERSION));
    return std::string(digits);
  }();
  si.set_text("RFCPROTO", proto);
  si.set_text("RFCCHARTYP", p.unicode ? "4103" : "1100");
  // RFCSAPRL holds four characters; a longer release is cut to them.
  si.set_text("RFCSAPRL", p.release.substr(0, 4));
  // Connections are served side by side, one thread each. The count is asked
  // of the system once: asking reads a file every time.
  static const auto workers = static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  c.param("CURRENT_RESOURCES").set_int("", workers);
  c.param("MAXIMAL_RESOURCES").set_int("", workers);
  c.param("RFC_LOGIN_COMPLETE").set_text("", "X");
}

void rfc_get_function_interface(ModuleContext &c) {
  std::string name = c.param("FUNCNAME").text();
  const FunctionDef *fn = c.repository->function(name);
  if (!fn) {
    c.raise("FU_NOT_FOUND", "Function module " + name + " not found");
    return;
  }
  // Checked before the table is cleared and filled, since rows of another length could not be read
  // by the caller.
  if (!rows_fit(c, "PARAMS_P")) return;
  // A Unicode system counts characters in its own width unless asked for
  // one byte per character.
  unsigned k = c.profile->unicode && c.param("NONE_UNICODE_LENGTH").text() != "X" ? 2 : 1;
  TableData &t = c.table("PARAMS_P");
  t.clear();
  // One row for each parameter and one for each exception, so the row buffer is allocated once.
  t.rows.reserve((fn->parameters.size() + fn->exceptions.size()) * t.layout->length);
  // These lookups may give nullptr, which put accepts; OPTIONAL is missing for releases before
  // 4.6. The number columns below go through required instead, as put_number takes a reference.
  const Field *paramclass = column(t, "PARAMCLASS"), *parameter = column(t, "PARAMETER"),
              *tabname = column(t, "TABNAME"), *exid_column = column(t, "EXID"), *defaults = column(t, "DEFAULT"),
              *paramtext = column(t, "PARAMTEXT"), *optional = column(t, "OPTIONAL");
  const Field &position_column = required(t, "POSITION"), &intlength = required(t, "INTLENGTH"),
              &decimals = required(t, "DECIMALS");
  // Runs on from the parameters into the exceptions: after three parameters the first exception
  // gets position 4.
  std::uint32_t position = 0;
  for (const Parameter &p : fn->parameters) {
    // Points into the row buffer, so it is used only until the next append.
    char *r = t.append().data();
    // Taken for structures too, so every parameter's layout needs at least one field.
    const Field &first = p.layout().fields[0];
    // One byte per character is the layout as it is.
    std::uint32_t length = p.structure ? (k == 1 ? p.layout().length : char_width_layout(p.layout(), k).length)
                                       : char_like(first) ? first.length * k : first.length;
    const char kind[1] = {p.kind};
    // A table parameter has no type letter, a structure reports "u", and a scalar reports the
    // letter of its only field.
    std::string_view exid = p.structure ? (p.kind == 'T' ? "" : "u") : std::string_view(&first.letter, 1);
    // The chain stops at the first value that does not fit; the helper has already failed the call
    // by then. The position is counted up inside it, once per row.
    if (!put(c, r, paramclass, std::string_view(kind, 1)) || !put(c, r, parameter, p.name) ||
        !put(c, r, tabname, p.structure ? std::string_view(p.structure->name) : "") ||
        !put(c, r, exid_column, exid) || !put_number(c, r, position_column, ++position) ||
        !put_number(c, r, intlength, length) || !put_number(c, r, decimals, p.structure ? 0 : first.decimals) ||
        !put(c, r, defaults, p.has_default ? std::string_view(p.default_value) : "", true) ||
        !put(c, r, paramtext, p.text, true) || !put(c, r, optional, p.optional ? "X" : ""))
      return;
  }
  // Exceptions are rows of their own class with no type.
  for (const std::string &e : fn->exceptions) {
    char *r = t.append().data();
    if (!put(c, r, paramclass, "X") || !put(c, r, parameter, e) || !put_number(c, r, position_column, ++position))
      return;
  }
}

void rfc_get_structure_definition(ModuleContext &c) {
  const Structure *s = find_structure(c);
  if (!s || !rows_fit(c, "FIELDS")) return;
  RecordRef tablength = c.param("TABLENGTH");
  // TABLENGTH is an N scalar, so its single field is filled like a column, with the same check on
  // the number of digits.
  if (!put_number(c, tablength.data(), tablength.layout().fields[0], s->layout.length)) return;
  TableData &t = c.table("FIELDS");
  t.clear();
  t.rows.reserve(s->layout.fields.size() * t.layout->length);
  const Field *tabname = column(t, "TABNAME"), *fieldname = column(t, "FIELDNAME"), *exid = column(t, "EXID");
  const Field &position = required(t, "POSITION"), &offset = required(t, "OFFSET"),
              &intlength = required(t, "INTLENGTH"), &decimals = required(t, "DECIMALS");
  // Offsets and lengths go out as the repository holds them, one byte per character, even when the
  // profile is Unicode. Wider layouts are reported by rfc_get_unicode_structure.
  for (const Field &f : s->layout.fields) {
    char *r = t.append().data();
    if (!put(c, r, tabname, s->name) || !put(c, r, fieldname, f.name) ||
        !put_number(c, r, position, static_cast<std::uint32_t>(f.position)) ||
        !put_number(c, r, offset, f.offset) || !put_number(c, r, intlength, f.length) ||
        !put_number(c, r, decimals, static_cast<std::uint32_t>(f.decimals)) ||
        !put(c, r, exid, std::string_view(&f.letter, 1)))
      return;
  }
}

void rfc_get_unicode_structure(ModuleContext &c) {
  const Structure *s = find_structure(c);
  if (!s || !rows_fit(c, "FIELDS")) return;
  // The two- and four-byte columns stay 0 when the caller does not want them.
  bool b2 = c.param("SKIP_UTF16_INFO").text() != "X", b4 = c.param("SKIP_UCS_4_INFO").text() != "X";
  // All three widths are worked out even if the caller skips some; the flags only decide whether
  // zeros are sent in their place.
  WidthLayout w1 = char_width_layout(s->layout, 1), w2 = char_width_layout(s->layout, 2),
              w4 = char_width_layout(s->layout, 4);
  auto i32 = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
  c.param("B1_TABLENGTH").set_int("", i32(w1.length));
  c.param("B2_TABLENGTH").set_int("", b2 ? i32(w2.length) : 0);
  c.param("B4_TABLENGTH").set_int("", b4 ? i32(w4.length) : 0);
  // The record's length counted in characters of one byte.
  c.param("CHAR_LENGTH").set_int("", i32(w1.length));

  // The same description gives the same identifier.
  std::string description = s->name;
  // Each field adds its name, letter, length, decimals and offset, as in "|CITY:C25.0@10", so a
  // change to any of them changes the identifier.
  for (const Field &f : s->layout.fields)
    description += "|" + f.name + ":" + f.letter + std::to_string(f.length) + "." + std::to_string(f.decimals) +
                   "@" + std::to_string(f.offset);
  // The hash is written straight into the record, whose 16 bytes set the length of the digest; 16
  // is also the shortest that crypto_generichash allows. No key is used, so the result depends on
  // the description alone.
  std::string &uuid = c.records.at("UUID");
  crypto_generichash(reinterpret_cast<unsigned char *>(&uuid[0]), uuid.size(),
                     reinterpret_cast<const unsigned char *>(description.data()), description.size(), nullptr, 0);

  TableData &t = c.table("FIELDS");
  t.clear();
  t.rows.reserve(s->layout.fields.size() * t.layout->length);
  const Field *tabname = column(t, "TABNAME"), *fieldname = column(t, "FIELDNAME"), *exid = column(t, "EXID");
  // ints, int_columns and the values array below share one order; a column added or moved in one
  // must be changed in all three.
  const Field *ints[8];  // each of type I
  const char *int_columns[8] = {"POSITION",  "DECIMALS",  "OFFSET_B1", "LENGTH_B1",
                                "OFFSET_B2", "LENGTH_B2", "OFFSET_B4", "LENGTH_B4"};
  for (int n = 0; n < 8; ++n) {
    ints[n] = &required(t, int_columns[n]);
    // Checked once before any row is written, because set_int below stores an integer, which would
    // be wrong in a column of digits or characters.
    if (ints[n]->letter != 'I') throw std::out_of_range("field \"" + std::string(int_columns[n]) + "\" is not of type I");
  }
  // Goes by index because the offsets and lengths of w1, w2 and w4 are matched to the fields by
  // position.
  for (std::size_t i = 0; i < s->layout.fields.size(); ++i) {
    const Field &f = s->layout.fields[i];
    char *r = t.append().data();
    if (!put(c, r, tabname, s->name) || !put(c, r, fieldname, f.name) || !put(c, r, exid, std::string_view(&f.letter, 1)))
      return;
    const std::int32_t values[8] = {f.position,
                                    f.decimals,
                                    i32(w1.offsets[i]),
                                    i32(w1.lengths[i]),
                                    b2 ? i32(w2.offsets[i]) : 0,
                                    b2 ? i32(w2.lengths[i]) : 0,
                                    b4 ? i32(w4.offsets[i]) : 0,
                                    b4 ? i32(w4.lengths[i]) : 0};
    for (int n = 0; n < 8; ++n) set_int(*ints[n], r, values[n]);
  }
}

}  // namespace partner
