/*
 * Reads scripted answers from JSON and plays them back to calls. read_answers checks each answer
 * against the function's parameters and turns its values into the bytes their fields hold; the
 * helpers throw Bad on the first mistake, and read_answers returns it as a failed status. At call
 * time answer_from_repository takes the first answer whose conditions all hold, then waits, fails,
 * raises or fills the exports and tables. That path relies on the earlier checks: it looks up
 * parameters and fields without testing again, so answers must be played against the same
 * interface they were read for.
 */
#include "partner/answers.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "partner/application.h"
#include "partner/failure.h"

namespace partner {

using nlohmann::json;

namespace {

// Thrown while one answer is read; read_answers turns it into the reason.
struct Bad {
  std::string what;
};
// Being noreturn, it may end a function that returns a value, as in value_text and field_index.
[[noreturn]] void bad(const std::string &what) { throw Bad{what}; }

const char WILDCARD[] = "*";

// Only the whole text "*" counts; "A*" is an ordinary value.
bool is_wildcard(const json &v) { return v.is_string() && v.get<std::string>() == WILDCARD; }

// A value as a file writes it: a text or a number.
std::string value_text(const json &v, const std::string &where) {
  // A text keeps leading zeros, which a JSON number cannot have, so "007" must be quoted.
  // Booleans, null, lists and objects are refused.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) return v.dump();
  bad(where + ": a value must be a text or a number, not " + v.dump());
}

// True for an empty text as well, so callers that need digits must test the length themselves.
bool all_digits(const std::string &s) { return s.find_first_not_of("0123456789") == std::string::npos; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes a field holds for a value, checked against the field's type:
// C up to its length, N digits, D eight and T six digits, X hex digits (two a
// byte, zero bytes after them), numbers as their type holds them.
std::string field_bytes(const Field &field, const json &v, const std::string &where) {
  std::string text = value_text(v, where);
  std::string shown = "\"" + text + "\"";
  // The copy is moved to offset 0 because bytes holds this field alone, not a whole record.
  Field f = field;
  f.offset = 0;
  std::string bytes(f.length, '\0');
  // The initial value goes in first, so bytes that a short hex text does not reach keep it.
  write_initial(f, &bytes[0]);
  const types::field_type &t = f.type();
  const std::string type = "type " + std::string(1, t.letter);
  // These checks give a precise reason before set_field_text has the last word; only the raw case
  // writes its bytes itself and returns.
  switch (t.conversion) {
    case types::conversion::digits:
      if (!all_digits(text) || text.size() > f.length)
        bad(where + ": " + shown + " is not a number of at most " + std::to_string(f.length) + " digits (" + type + ")");
      break;
    case types::conversion::date:
    case types::conversion::time:
      // An empty text passes here and is left to set_field_text.
      if (!all_digits(text) || (text.size() != t.fixed_length && !text.empty()))
        bad(where + ": " + shown + " is not a " +
            (t.conversion == types::conversion::date ? "date YYYYMMDD" : "time HHMMSS") + " (" + type + ")");
      break;
    case types::conversion::raw: {
      if (text.size() % 2 != 0 || text.size() > 2 * std::size_t(f.length))
        bad(where + ": " + shown + " is not at most " + std::to_string(f.length) + " bytes in hex digits, two a byte (" +
            type + ")");
      for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) bad(where + ": " + shown + " holds a character that is no hex digit (" + type + ")");
        // Two digits make one byte: "1F" gives 1 * 16 + 15 = 31 and lands at i / 2.
        bytes[i / 2] = static_cast<char>(hi * 16 + lo);
      }
      return bytes;
    }
    case types::conversion::packed: {
      // More decimals than the field holds would be rounded away unseen.
      std::size_t point = text.find('.');
      // With 2 decimals, "12.345" has 6 - 2 - 1 = 3 digits after its point and is refused; "12.30"
      // has 2 and goes on.
      if (point != std::string::npos && text.size() - point - 1 > std::size_t(f.decimals))
        bad(where + ": " + shown + " is not a value of " + type + " with " + std::to_string(f.decimals) +
            " decimals in " + std::to_string(f.length) + " bytes");
      break;
    }
    case types::conversion::text:
    case types::conversion::floating:
    case types::conversion::integer:
    case types::conversion::table: break;
  }
  if (!set_field_text(f, &bytes[0], text)) {
    if (t.conversion == types::conversion::text)
      bad(where + ": " + shown + " is longer than the " + std::to_string(f.length) + " characters of the field");
    // What the type holds, so the text says what would fit.
    std::string range = t.conversion == types::conversion::packed
                            ? " with " + std::to_string(f.decimals) + " decimals in " + std::to_string(f.length) + " bytes"
                        : t.conversion == types::conversion::integer
                            ? ", a whole number from " + std::to_string(t.min) + " to " + std::to_string(t.max)
                        : t.conversion == types::conversion::floating ? ", a number"
                                                                      : "";
    bad(where + ": " + shown + " is not a value of " + type + range);
  }
  return bytes;
}

// Names are compared exactly. The index returned is what FieldValue stores, so it is valid only
// with this same layout; an unknown name throws with the list of fields that exist.
std::size_t field_index(const Layout &layout, const std::string &name, const std::string &where) {
  for (std::size_t i = 0; i < layout.fields.size(); ++i)
    if (layout.fields[i].name == name) return i;
  std::string known;
  for (const auto &f : layout.fields) known += (known.empty() ? "" : ", ") + f.name;
  bad(where + ": no field " + name + " (fields: " + known + ")");
}

// A pattern for one record: an object of fields (a structure) or one value
// (a scalar); "*" anywhere matches anything.
std::vector<FieldValue> record_pattern(const Parameter &p, const json &v, const std::string &where,
                                      bool wildcards = true) {
  std::vector<FieldValue> out;
  // An empty pattern matches any record, since holds then has nothing to compare.
  if (is_wildcard(v) && wildcards) return out;
  if (!p.structure) {
    // A scalar's layout has its value in field 0.
    out.push_back(FieldValue{0, field_bytes(p.layout().fields[0], v, where)});
    return out;
  }
  if (!v.is_object()) bad(where + ": a structure is given as an object of its fields");
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::size_t i = field_index(p.layout(), it.key(), where);
    // The name is looked up before the wildcard is skipped, so a misspelled field is refused even
    // when its value is "*".
    if (is_wildcard(it.value()) && wildcards) continue;
    out.push_back(FieldValue{i, field_bytes(p.layout().fields[i], it.value(), where + " field " + it.key())});
  }
  return out;
}

// A whole record for an export or a table row: the fields given, the
// initial values in the rest.
std::string record_value(const Parameter &p, const json &v, const std::string &where) {
  std::string record = initial_record(p.layout());
  // Wildcards are off because a record to be sent needs real values: "*" is then an ordinary text.
  // An empty object yields a record of initial values.
  for (const FieldValue &fv : record_pattern(p, v, where, false)) {
    const Field &f = p.layout().fields[fv.field];
    std::memcpy(&record[f.offset], fv.bytes.data(), f.length);
  }
  return record;
}

// Null when the function has no parameter of that name; the readers test for it, while the call
// path relies on their having done so.
const Parameter *parameter(const FunctionDef &f, const std::string &name) {
  for (const auto &p : f.parameters)
    if (p.name == name) return &p;
  return nullptr;
}

const char *kind_name(char kind) { return kind == 'I' ? "an import" : kind == 'E' ? "an export" : "a table"; }

// "=NAME" takes the value of parameter NAME; "==" starts a text with "=".
bool echo_of(const json &v, std::string &source) {
  if (!v.is_string()) return false;
  const std::string &s = v.get_ref<const std::string &>();
  // "=IV_NAME" names the source IV_NAME, while a lone "=" and "==X" are plain values. source is
  // left alone on false, so Filling::echo stays empty, which marks a filling with fixed records.
  if (s.size() < 2 || s[0] != '=' || s[1] == '=') return false;
  source = s.substr(1);
  return true;
}

// "==5" becomes "=5". read_export applies this to an export's whole value; texts inside a
// structure's fields or a table's rows are taken as written.
json unescaped(const json &v) {
  if (v.is_string() && v.get_ref<const std::string &>().compare(0, 2, "==") == 0)
    return v.get_ref<const std::string &>().substr(1);
  return v;
}

const Parameter &echo_source(const FunctionDef &f, const Parameter &target, const std::string &name, char kind,
                             const std::string &where) {
  const Parameter *src = parameter(f, name);
  if (!src || src->kind != kind)
    bad(where + ": \"=" + name + "\" must name " + kind_name(kind) + " of " + f.name);
  // The pointers are compared, so both sides must use the same structure definition. Two scalars
  // are both null here and pass even with different types, which answer_from_repository converts
  // for each call.
  if (target.structure != src->structure)
    bad(where + ": \"=" + name + "\" is " +
        (src->structure ? "of structure " + src->structure->name : std::string("a scalar")) + ", " + target.name +
        " is " + (target.structure ? "of structure " + target.structure->name : std::string("a scalar")));
  return *src;
}

Condition read_condition(const FunctionDef &f, const std::string &name, const json &v, const std::string &where) {
  const Parameter *p = parameter(f, name);
  if (!p) bad(where + ": " + f.name + " has no parameter " + name);
  // An export has no value yet when an answer is chosen.
  if (p->kind == 'E') bad(where + ": " + name + " is an export; \"when\" looks at imports and tables");
  Condition c;
  c.parameter = name;
  if (p->kind == 'I') {
    c.record = record_pattern(*p, v, where);
    return c;
  }
  // With neither count_given nor rows_given set, meets only asks that the table is there.
  if (is_wildcard(v)) return c;
  if (v.is_number_integer()) {
    // The count is kept in 32 bits, so a larger number is refused rather than cut short.
    if (v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > UINT32_MAX)
      bad(where + ": a row count must be 0 or more");
    c.count_given = true;
    c.count = static_cast<std::uint32_t>(v.get<std::int64_t>());
    return c;
  }
  if (!v.is_array()) bad(where + ": a table is tested with a row count, a list of rows or \"*\"");
  // The list stands for the whole table in order, so [] matches only an empty table.
  c.rows_given = true;
  std::size_t i = 0;
  for (const auto &row : v) c.rows.push_back(record_pattern(*p, row, where + " row " + std::to_string(++i)));
  return c;
}

Filling read_export(const FunctionDef &f, const std::string &name, const json &v, const std::string &where) {
  const Parameter *p = parameter(f, name);
  if (!p || p->kind != 'E') bad(where + ": " + f.name + " has no export parameter " + name);
  Filling fill;
  fill.parameter = name;
  if (echo_of(v, fill.echo)) {
    // Called for its checks alone: an export may echo only an import, and of the same structure.
    echo_source(f, *p, fill.echo, 'I', where);
    return fill;
  }
  fill.records.push_back(record_value(*p, unescaped(v), where));
  return fill;
}

Filling read_table(const FunctionDef &f, const std::string &name, const json &v, const std::string &where) {
  const Parameter *p = parameter(f, name);
  if (!p || p->kind != 'T') bad(where + ": " + f.name + " has no table parameter " + name);
  Filling fill;
  fill.parameter = name;
  if (echo_of(v, fill.echo)) {
    echo_source(f, *p, fill.echo, 'T', where);
    return fill;
  }
  if (!v.is_array()) bad(where + ": a table is given as a list of rows or as \"=TABLE\"");
  std::size_t i = 0;
  // An empty list leaves no records, which empties the table when the answer is played; a table
  // that is not named keeps the rows it has.
  for (const auto &row : v) fill.records.push_back(record_value(*p, row, where + " row " + std::to_string(++i)));
  return fill;
}

Answer read_answer(const FunctionDef &f, const json &j, const std::string &where) {
  if (!j.is_object()) bad(where + ": an answer is an object");
  // Unknown keys are refused, since a misspelled "when" would otherwise leave an answer that
  // matches every call.
  for (auto it = j.begin(); it != j.end(); ++it) {
    static const char *const keys[] = {"when", "exports", "tables", "raise", "fail", "delay_ms", "text"};
    bool known = false;
    for (const char *k : keys) known = known || it.key() == k;
    if (!known)
      bad(where + ": unknown key \"" + it.key() + "\" (known: when, exports, tables, raise, fail, delay_ms, text)");
  }
  Answer a;
  // Call this only after contains: on a const JSON object, operator[] must not be given a missing
  // key.
  auto object = [&](const char *key) -> const json & {
    const json &v = j[key];
    if (!v.is_object()) bad(where + ": " + key + " must be an object keyed by parameter name");
    return v;
  };
  if (j.contains("when"))
    for (const auto &kv : object("when").items())
      a.when.push_back(read_condition(f, kv.key(), kv.value(), where + " when " + kv.key()));
  if (j.contains("exports"))
    for (const auto &kv : object("exports").items())
      a.exports.push_back(read_export(f, kv.key(), kv.value(), where + " exports " + kv.key()));
  if (j.contains("tables"))
    for (const auto &kv : object("tables").items())
      a.tables.push_back(read_table(f, kv.key(), kv.value(), where + " tables " + kv.key()));
  if (j.contains("delay_ms")) {
    const json &v = j["delay_ms"];
    // The range is tested before the cast to int below.
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > MAX_DELAY_MS)
      bad(where + ": delay_ms must be a whole number of milliseconds, 0 to " + std::to_string(MAX_DELAY_MS) +
          ", not " + v.dump());
    a.delay_ms = static_cast<int>(v.get<std::int64_t>());
  }
  // The presence of the key counts, so even an empty "exports" object cannot stand beside raise or
  // fail.
  bool fills = j.contains("exports") || j.contains("tables");
  if (j.contains("raise")) {
    const json &v = j["raise"];
    if (!v.is_string() || v.get<std::string>().empty()) bad(where + ": raise must be an exception name");
    a.raise = v.get<std::string>();
    bool declared = false;
    std::string known;
    for (const auto &e : f.exceptions) {
      declared = declared || e == a.raise;
      known += (known.empty() ? "" : ", ") + e;
    }
    if (!declared)
      bad(where + ": raise " + a.raise + " is not among the exceptions of " + f.name + " (" +
          (known.empty() ? std::string("it declares none") : known) + ")");
    if (fills) bad(where + ": an answer that raises sends no exports or tables");
  }
  if (j.contains("fail")) {
    const json &v = j["fail"];
    if (!v.is_string() || v.get<std::string>().empty()) bad(where + ": fail must be a text");
    // raise has been read by now, so the two cannot both be set and the order of the tests at call
    // time does not matter.
    if (!a.raise.empty()) bad(where + ": give raise or fail, not both");
    if (fills) bad(where + ": an answer that fails sends no exports or tables");
    a.fail = v.get<std::string>();
  }
  return a;
}

// Patterns already hold the bytes of each field's type, so a plain memory comparison is enough.
// Fields not in the pattern are not looked at.
bool holds(const Layout &layout, const std::vector<FieldValue> &pattern, const char *record) {
  for (const FieldValue &fv : pattern) {
    const Field &f = layout.fields[fv.field];
    if (std::memcmp(record + f.offset, fv.bytes.data(), f.length) != 0) return false;
  }
  return true;
}

bool meets(const ModuleContext &c, const Condition &cond) {
  // Not null, because read_condition accepted the name.
  const Parameter *p = parameter(*c.function, cond.parameter);
  const Layout &layout = p->layout();
  if (p->kind == 'I') {
    auto it = c.records.find(cond.parameter);
    return it != c.records.end() && holds(layout, cond.record, it->second.data());
  }
  auto it = c.tables.find(cond.parameter);
  if (it == c.tables.end()) return false;
  const TableData &t = it->second;
  if (cond.count_given && t.count != cond.count) return false;
  if (!cond.rows_given) return true;
  // The counts must agree before rows are compared, which also keeps the index within cond.rows.
  if (t.count != cond.rows.size()) return false;
  // Rows lie end to end: with a length of 10, row 2 starts at byte 20. The cast makes the product
  // a size_t, so it does not wrap at 32 bits.
  for (std::uint32_t i = 0; i < t.count; ++i)
    if (!holds(layout, cond.rows[i], t.rows.data() + std::size_t(i) * layout.length)) return false;
  return true;
}

}  // namespace

// Answers are added to those f already holds. When one is refused, those before it stay in
// f.answers and scripted is not set, so a caller should drop f on failure.
wire::Status read_answers(const json &answers, FunctionDef &f) {
  if (!answers.is_array()) return failed("answers must be a list");
  try {
    std::size_t i = 0;
    // Answers are counted from 1 in messages, as they are in answer_from_repository.
    for (const auto &j : answers) f.answers.push_back(read_answer(f, j, "answer " + std::to_string(++i)));
  } catch (const Bad &e) {
    return failed(e.what);
  }
  f.scripted = true;
  return wire::Status::OK();
}

// The first match wins, so order matters: an answer without conditions matches every call and
// hides those after it. Returns -1 when none fits.
int match_answer(const ModuleContext &c) {
  const std::vector<Answer> &answers = c.answers();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    bool all = true;
    for (const Condition &cond : answers[i].when) all = all && meets(c, cond);
    if (all) return static_cast<int>(i);
  }
  return -1;
}

void answer_from_repository(ModuleContext &c) {
  const FunctionDef &f = *c.function;
  int index = match_answer(c);
  if (index < 0) {
    // Says where the answers came from, since those set through the control plane are not the ones
    // in the file.
    const std::string from = c.replaced_answers ? std::string(" set through the control plane")
                                                : " in the repository" + (f.file.empty() ? std::string() : " file " + f.file);
    c.fail("no answer of " + f.name + " matches this call (" + std::to_string(c.answers().size()) + " answers" +
           from + ")");
    return;
  }
  const Answer &a = c.answers()[std::size_t(index)];
  const std::string which = "answer " + std::to_string(index + 1) + " of " + f.name;
  // A slow remote system: this case answers late, but only this session waits.
  if (a.delay_ms > 0 && !c.wait(a.delay_ms)) {
    c.stopped = true;
    return c.fail(which + ": the partner is stopping");
  }
  if (!a.fail.empty()) return c.fail(a.fail);
  if (!a.raise.empty()) return c.raise(a.raise, f.name + " raised " + a.raise + " (" + which + ")");
  for (const Filling &fill : a.exports) {
    std::string &record = c.records.at(fill.parameter);
    if (fill.echo.empty()) {
      // read_export stored exactly one record, already complete and in the layout's bytes.
      record = fill.records[0];
      continue;
    }
    const Parameter &to = *parameter(f, fill.parameter);
    const Parameter &from = *parameter(f, fill.echo);
    const std::string &source = c.records.at(fill.echo);
    // For structures echo_source has made sure that both sides share one definition, so the record
    // can be copied whole.
    const bool same = to.structure || (to.layout().fields[0].letter == from.layout().fields[0].letter &&
                                       to.layout().length == from.layout().length);
    if (same) {
      record = source;
      continue;
    }
    // Scalars of other types or lengths take the value as text.
    record = initial_record(to.layout());
    // Whether the value fits depends on what the caller sent, so this can only fail now and not
    // when the answer is read.
    if (!set_field_text(to.layout().fields[0], &record[0], field_text(from.layout().fields[0], source.data())))
      return c.fail(which + ": export " + to.name + " cannot hold the value \"" +
                    field_text(from.layout().fields[0], source.data()) + "\" of " + from.name);
  }
  // Tables are filled after all are read, so two that echo each other swap.
  std::vector<std::pair<std::string, std::uint32_t>> filled;
  for (const Filling &fill : a.tables) {
    if (fill.echo.empty()) {
      std::string rows;
      // Each record has the layout's full length, so joining them gives the form that meets reads.
      for (const auto &r : fill.records) rows += r;
      filled.emplace_back(std::move(rows), static_cast<std::uint32_t>(fill.records.size()));
    } else {
      const TableData &source = c.tables.at(fill.echo);
      // The rows are copied, not moved, because the source may keep them or feed another table.
      filled.emplace_back(source.rows, source.count);
    }
  }
  // filled[i] belongs to a.tables[i], as both were built in the same order; rows and count must
  // change together.
  for (std::size_t i = 0; i < a.tables.size(); ++i) {
    TableData &t = c.tables.at(a.tables[i].parameter);
    t.rows = std::move(filled[i].first);
    t.count = filled[i].second;
  }
}

}  // namespace partner
