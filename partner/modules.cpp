/*
 * Runs the function modules that the partner answers itself, each a plain function that reads its
 * imports from a ModuleContext and writes exports and table rows back into it. A caller finds a
 * module by name in one constant table, whose entry also tells whether the module keeps data, and
 * then calls its run pointer. Modules report trouble through raise or fail on the context and then
 * return; there is no error value to pass on. The modules that use c.db work on the executions
 * table, so prepare_module_data has to succeed on that database before they run.
 */
#include "partner/modules.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "partner/application.h"
#include "partner/sql_statement.h"
#include "partner/discovery_modules.h"

namespace partner {
namespace {

std::int32_t clamp(std::int32_t v, std::int32_t low, std::int32_t high) { return std::max(low, std::min(v, high)); }

// Texts longer than a C field are cut, as a client cuts them.
void put(RecordRef record, const std::string &field, const std::string &text) {
  // A scalar parameter's single field carries an empty name, so put with "" finds it and cuts to
  // its length. A 12-byte text for a 10-byte field keeps its first 10 bytes. When the layout has
  // no such field, f is null and the text goes to set_text uncut.
  const Field *f = record.layout().find(field);
  record.set_text(field, f && text.size() > f->length ? text.substr(0, f->length) : text);
}

void rfc_ping(ModuleContext &) {}

// Pairs each I_ parameter with the E_ parameter of the same ending. The interface in the
// repository must declare both of every pair, because at throws std::out_of_range for a missing
// one.
void echo_scalars(ModuleContext &c) {
  static const char *const names[] = {"CHAR",  "DATE", "TIME", "NUM",  "PACKED",  "RAW",
                                      "FLOAT", "INT",  "INT2", "INT1", "OPTIONAL"};
  for (const char *name : names) {
    const std::string &in = c.records.at(std::string("I_") + name);
    std::string &out = c.records.at(std::string("E_") + name);
    // Raw bytes are copied without any conversion, so the echo shows what arrived. The smaller
    // size bounds the copy, and a longer output keeps its own bytes beyond it.
    std::memcpy(&out[0], in.data(), std::min(in.size(), out.size()));
  }
}

void echo_struct(ModuleContext &c) {
  RecordRef in = c.param("I_STRUCT");
  // Replaces the whole record string, which may move its storage; a RecordRef to E_STRUCT taken
  // before this would dangle. The ref named in stays good because I_STRUCT is not changed.
  c.records.at("E_STRUCT") = c.records.at("I_STRUCT");
  put(c.param("E_SUMMARY"), "",
      "CHAR=" + in.text("CHAR") + " INT=" + in.text("INT") + " NUM=" + in.text("NUM") + " PACKED=" + in.text("PACKED"));
}

void table_transform(ModuleContext &c) {
  // Held in 64 bits so that the product below cannot overflow: two 4-byte integers always multiply
  // within that range.
  std::int64_t factor = c.param("I_FACTOR").get_int();
  TableData &items = c.table("T_ITEMS");
  TableData &lines = c.table("T_LINES");
  lines.clear();
  for (std::uint32_t i = 0; i < items.count; ++i) {
    RecordRef item = items.row(i);
    std::int64_t qty = item.get_int("QTY") * factor;
    // QTY 1000000000 with factor 3 gives 3000000000, above 2147483647, and ends the call. The
    // check precedes set_int, so the message still shows the quantity as it was sent; rows before
    // this one have already been changed in place.
    if (qty < INT32_MIN || qty > INT32_MAX) {
      c.fail("T_ITEMS row " + std::to_string(i + 1) + ": QTY " + item.text("QTY") + " x I_FACTOR " +
             std::to_string(factor) + " does not fit a 4-byte integer");
      return;
    }
    item.set_int("QTY", static_cast<std::int32_t>(qty));
    // The ref points into the block of rows, which a later append may move, so it is used within
    // this pass only.
    RecordRef line = lines.append();
    put(line, "LINE", std::to_string(i + 1));
    put(line, "TEXT", item.text("NAME") + " x " + std::to_string(qty));
  }
  c.param("E_COUNT").set_int("", static_cast<std::int32_t>(items.count));
}

void raise_on_request(ModuleContext &c) {
  // An empty name is the normal case and yields a result; any other text is passed to raise as the
  // exception's name, without a check against the interface.
  std::string name = c.param("I_EXCEPTION").text();
  if (!name.empty()) {
    c.raise(name, "raised on request");
    return;
  }
  put(c.param("E_RESULT"), "", "NO EXCEPTION");
}

void system_failure(ModuleContext &c) {
  c.fail("Z_SYSTEM_FAILURE ends every call in a system failure; nothing was changed");
}

void sleep_seconds(ModuleContext &c) {
  // The upper bound of 600 also keeps seconds * 1000 at 600000 or less, well inside an int.
  std::int32_t seconds = clamp(c.param("I_SECONDS").get_int(), 0, 600);
  if (seconds > 0 && !c.wait(seconds * 1000)) {
    c.fail("the partner is shutting down; Z_SLEEP was cut short");
    return;
  }
  c.param("E_SLEPT").set_int("", seconds);
}

// Answers with a count and, if the caller sent the table, a producer of rows in place of the rows
// themselves. The checks come first, since an error can no longer be reported from inside produce.
void generate_rows(ModuleContext &c) {
  constexpr std::int32_t MAX_ROWS = 10000000;
  std::int32_t n = clamp(c.param("I_ROWS").get_int(), 0, MAX_ROWS);
  TableData &t = c.table("T_ROWS");
  t.clear();
  // Rows nobody receives are not built: the count is the answer then.
  if (t.returned && n > 0) {
    // The limit concerns bytes on the wire, so the caller's row length counts when it is known.
    // The product is taken in 64 bits: 10000000 rows of 1000 bytes make 10000000000.
    std::uint64_t row = t.caller_row_length ? t.caller_row_length : t.layout->length;
    if (std::uint64_t(n) * row > c.result_limit) {
      c.fail(std::to_string(n) + " rows of " + std::to_string(row) + " bytes exceed the " +
             std::to_string(c.result_limit) + " bytes that one answer may carry; ask for fewer rows");
      return;
    }
    const Field *line = t.layout->find("LINE");
    if (!line) {
      c.fail("the structure of T_ROWS has no field LINE");
      return;
    }
    // Row i is the initial record with "ROW " and i + 1 in ten digits in
    // LINE; the rows are made as they are sent.
    std::string first = initial_record(*t.layout);
    const std::size_t len = t.layout->length, offset = line->offset;
    // A LINE shorter than 14 bytes gets the left part of the text; a longer one keeps the initial
    // record's fill after it.
    const std::size_t width = std::min<std::size_t>(14, line->length);
    // Everything is captured by value because produce runs after this function has returned. It
    // depends on from alone, not on earlier calls, so any block of rows can be made by itself.
    t.produce = [first, len, offset, width](std::size_t from, std::size_t count, char *dst) {
      char text[15] = "ROW 0000000000";
      std::size_t number = from + 1;
      // Writes the number of the block's first row from the last digit backwards: from = 41 gives
      // "ROW 0000000042".
      for (int d = 13; d >= 4; --d, number /= 10) text[d] = static_cast<char>('0' + number % 10);
      for (std::size_t i = 0; i < count; ++i, dst += len) {
        std::memcpy(dst, first.data(), len);
        std::memcpy(dst + offset, text, width);
        // Counts up in the text itself, which is cheaper than formatting each row. A digit that
        // passes '9' becomes '0' and the carry moves left: 0000000099 turns into 0000000100.
        for (int d = 13; d >= 4 && ++text[d] > '9'; --d) text[d] = '0';
      }
    };
    t.count = static_cast<std::uint32_t>(n);
  }
  c.param("E_COUNT").set_int("", n);
}

void trfc_log(ModuleContext &c) {
  Statement s;
  std::string key = c.param("I_KEY").text(), text = c.param("I_TEXT").text();
  // The chain stops at the first step that fails, so sqlite3_errmsg describes that step. An empty
  // TID is bound as an empty text and not as NULL, since data() of a string is never null; the
  // column is NOT NULL.
  if (sqlite3_prepare_v2(c.db, "INSERT INTO executions (tid, key, text, lines, executed_at) VALUES (?, ?, ?, ?, ?)",
                         -1, &s.stmt, nullptr) != SQLITE_OK ||
      sqlite3_bind_text(s.stmt, 1, c.tid.data(), static_cast<int>(c.tid.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_bind_text(s.stmt, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_bind_text(s.stmt, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_bind_int64(s.stmt, 4, c.table("T_LINES").count) != SQLITE_OK ||
      sqlite3_bind_int64(s.stmt, 5, static_cast<sqlite3_int64>(std::time(nullptr))) != SQLITE_OK ||
      sqlite3_step(s.stmt) != SQLITE_DONE) {
    c.fail(std::string("Z_TRFC_LOG cannot record the execution: ") + sqlite3_errmsg(c.db));
    return;
  }
  // Fails after its own write, so callers can see the write rolled back.
  if (c.param("I_FAIL").text() == "X") c.fail("I_FAIL is set: Z_TRFC_LOG fails and its execution is rolled back");
  // Succeeds, but the confirmation of this TID will find the line dead, as if
  // the network failed between the call and its confirmation.
  if (c.param("I_FAIL").text() == "C") c.drop_confirmation = true;
}

void trfc_count(ModuleContext &c) {
  Statement s;
  std::string key = c.param("I_KEY").text();
  // COUNT(*) yields one row even when no execution has the key, so an unknown key answers 0 and
  // anything but SQLITE_ROW is an error.
  if (sqlite3_prepare_v2(c.db, "SELECT COUNT(*) FROM executions WHERE key = ?", -1, &s.stmt, nullptr) != SQLITE_OK ||
      sqlite3_bind_text(s.stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_step(s.stmt) != SQLITE_ROW) {
    c.fail(std::string("Z_TRFC_COUNT cannot read the executions: ") + sqlite3_errmsg(c.db));
    return;
  }
  c.param("E_COUNT").set_int("", static_cast<std::int32_t>(sqlite3_column_int64(s.stmt, 0)));
}

// The flag must be true for a module that touches c.db, as it asks for the transaction that the
// module's writes belong to. The names must match the interfaces in the repository.
const ModuleInfo MODULES[] = {
    {"RFC_PING", rfc_ping, false},
    {"RFC_SYSTEM_INFO", rfc_system_info, false},
    {"RFC_GET_FUNCTION_INTERFACE_P", rfc_get_function_interface, false},
    {"RFC_GET_STRUCTURE_DEFINITION_P", rfc_get_structure_definition, false},
    {"RFC_GET_UNICODE_STRUCTURE", rfc_get_unicode_structure, false},
    {"Z_ECHO_SCALARS", echo_scalars, false},
    {"Z_ECHO_STRUCT", echo_struct, false},
    {"Z_TABLE_TRANSFORM", table_transform, false},
    {"Z_RAISE", raise_on_request, false},
    {"Z_SYSTEM_FAILURE", system_failure, false},
    {"Z_SLEEP", sleep_seconds, false},
    {"Z_GENERATE_ROWS", generate_rows, false},
    {"Z_TRFC_LOG", trfc_log, true},
    {"Z_TRFC_COUNT", trfc_count, true},
};

}  // namespace

// Returns a pointer into the constant table, valid for the whole run, or null for a name that is
// not built in. Case matters.
const ModuleInfo *find_module(const std::string &name) {
  // strcmp stops at the first byte that differs; a string compare measures both first.
  for (const auto &m : MODULES)
    if (std::strcmp(name.c_str(), m.name) == 0) return &m;
  return nullptr;
}

std::set<std::string> builtin_module_names() {
  std::set<std::string> names;
  for (const auto &m : MODULES) names.insert(m.name);
  return names;
}

// Can be called at each start: an existing table and its rows are left as they are. On failure
// error holds the reason and the result is false.
bool prepare_module_data(sqlite3 *db, std::string &error) {
  char *message = nullptr;
  if (sqlite3_exec(db,
                   "CREATE TABLE IF NOT EXISTS executions (id INTEGER PRIMARY KEY, tid TEXT NOT NULL, "
                   "key TEXT NOT NULL, text TEXT NOT NULL, lines INTEGER NOT NULL, executed_at INTEGER NOT NULL)",
                   nullptr, nullptr, &message) == SQLITE_OK)
    return true;
  // The text is copied into error before message is freed. SQLite may leave message null, in which
  // case the connection's last error is used; sqlite3_free accepts null.
  error = std::string("cannot prepare the executions table: ") + (message ? message : sqlite3_errmsg(db));
  sqlite3_free(message);
  return false;
}

}  // namespace partner
