// What a function module sees of a call and leaves for its answer: the
// records of its parameters and the rows of its tables, in the repository's
// layouts, read and written by field name.
#ifndef TOLVEX_PARTNER_MODULE_CONTEXT_H
#define TOLVEX_PARTNER_MODULE_CONTEXT_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "partner/repository.h"
#include "wire/call_codec.h"

struct sqlite3;

namespace partner {

struct Profile;

// A record of a layout, read and written by field name.
class RecordRef {
 public:
  RecordRef(const Layout &layout, char *data) : layout_(&layout), data_(data) {}
  std::string text(const std::string &field = "") const;
  bool set_text(const std::string &field, const std::string &text);
  std::int32_t get_int(const std::string &field = "") const;
  void set_int(const std::string &field, std::int32_t value);
  char *data() const { return data_; }
  const Layout &layout() const { return *layout_; }

 private:
  const Field &field(const std::string &name) const;
  const Layout *layout_;
  char *data_;
};

// A table's rows in the repository's row length, one block.
struct TableData {
  const Layout *layout = nullptr;
  std::string rows;
  std::uint32_t count = 0;
  bool returned = false;              // the caller sent it, so it goes back
  std::uint32_t caller_row_length = 0;
  // Rows that a module makes as they are sent instead of keeping them in
  // rows: produce(first, n, dst) writes rows first .. first+n-1 (from 0) in
  // the repository's row length. Big answers then never lie in memory whole.
  std::function<void(std::size_t first, std::size_t n, char *dst)> produce;
  // The initial record that append starts each row from, made once for the layout it was made of.
  std::string initial;
  const Layout *initial_of = nullptr;
  RecordRef row(std::uint32_t i) { return RecordRef(*layout, &rows[std::size_t(i) * layout->length]); }
  RecordRef append();
  void clear() {
    rows.clear();
    count = 0;
    produce = nullptr;
  }
};

// What a function module sees and leaves.
struct ModuleContext {
  const FunctionDef *function = nullptr;
  const Repository *repository = nullptr;  // what the discovery modules describe
  const Profile *profile = nullptr;        // the system the partner pretends to be
  std::string tid;             // empty for a synchronous call
  sqlite3 *db = nullptr;       // inside the call's transaction, for modules that keep data
  std::uint64_t result_limit;  // bytes a result may take on the wire
  std::map<std::string, std::string> records;  // import and export parameters
  std::map<std::string, TableData> tables;

  wire::CallStatus status = wire::CallStatus::Ok;
  std::string key, message;

  RecordRef param(const std::string &name);
  TableData &table(const std::string &name) { return tables.at(name); }
  void raise(const std::string &exception, const std::string &text);
  void fail(const std::string &text);
  bool drop_confirmation = false;  // see Application::take_dropped_confirmation
  // Waits, but ends early when the partner stops; false then.
  std::function<bool(int milliseconds)> wait;
};

}  // namespace partner

#endif
