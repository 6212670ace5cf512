// What a function module sees of a call and leaves for its answer: the
// records of its parameters and the rows of its tables, in the repository's
// layouts, read and written by field name.
#ifndef TOLVEX_PARTNER_MODULE_CONTEXT_H
#define TOLVEX_PARTNER_MODULE_CONTEXT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The values of a call's parameters by name, in the interface's order. A
// call has a handful, so a search along one block beats a tree of nodes and
// copied keys. Names are views of the interface's own, which outlives the call.
template <class T>
class ByName {
 public:
  using Item = std::pair<std::string_view, T>;
  using iterator = typename std::vector<Item>::iterator;
  using const_iterator = typename std::vector<Item>::const_iterator;
  void reserve(std::size_t n) { items_.reserve(n); }
  T &add(std::string_view name, T value) {
    items_.emplace_back(name, std::move(value));
    return items_.back().second;
  }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  iterator find(std::string_view name) { return items_.begin() + index(name); }
  const_iterator find(std::string_view name) const { return items_.begin() + index(name); }
  T &at(std::string_view name) { return items_[checked(name)].second; }
  const T &at(std::string_view name) const { return items_[checked(name)].second; }

 private:
  // The position of name, or the count when there is none.
  std::size_t index(std::string_view name) const {
    std::size_t i = 0;
    while (i < items_.size() && items_[i].first != name) ++i;
    return i;
  }
  std::size_t checked(std::string_view name) const {
    std::size_t i = index(name);
    if (i == items_.size()) throw std::out_of_range("no parameter \"" + std::string(name) + "\"");
    return i;
  }
  std::vector<Item> items_;
};

// What a function module sees and leaves.
struct ModuleContext {
  const FunctionDef *function = nullptr;
  // The answers set at run time (the control plane) in place of the function's own; null: its own.
  std::shared_ptr<const std::vector<Answer>> replaced_answers;
  const std::vector<Answer> &answers() const { return replaced_answers ? *replaced_answers : function->answers; }
  const Repository *repository = nullptr;  // what the discovery modules describe
  const Profile *profile = nullptr;        // the system the partner pretends to be
  std::string tid;             // empty for a synchronous call
  sqlite3 *db = nullptr;       // inside the call's transaction, for modules that keep data
  std::uint64_t result_limit;  // bytes a result may take on the wire
  ByName<std::string> records;  // import and export parameters
  ByName<TableData> tables;

  wire::CallStatus status = wire::CallStatus::Ok;
  std::string key, message;

  RecordRef param(const std::string &name);
  TableData &table(const std::string &name) { return tables.at(name); }
  void raise(const std::string &exception, const std::string &text);
  void fail(const std::string &text);
  bool drop_confirmation = false;  // see Application::take_dropped_confirmation
  // Waits, but ends early when the partner stops; false then.
  std::function<bool(int milliseconds)> wait;
  // The partner stopped before the module did anything: the call did not run.
  bool stopped = false;
};

}  // namespace partner

#endif
