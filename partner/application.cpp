#include "partner/application.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "partner/answers.h"
#include "partner/config.h"
#include "partner/failure.h"
#include "partner/modules.h"
#include "partner/sql_statement.h"
#include "wire/frame.h"
#include "wire/packed.h"
#include "wire/types.h"

namespace partner {

using wire::Bytes;
using wire::CallRequest;
using wire::CallStatus;
using wire::Param;
using wire::Table;

namespace {

constexpr std::size_t MAX_TID = 24;

std::string quoted(const std::string &s) { return "\"" + s + "\""; }

// The one field of a record that is nothing but that field converts by its
// type, so a caller whose length differs still gets the value: C and X are
// cut or padded on the right, N keeps its digits right-aligned, P is
// converted. A record of several fields is cut or padded as bytes; what a
// caller's shorter record lacks keeps its initial value.
// memcpy must not see a null source, even for no bytes.
void copy(char *dst, const char *src, std::size_t n) {
  if (n) std::memcpy(dst, src, n);
}

bool single_field(const Layout &layout) {
  return layout.fields.size() == 1 && layout.fields[0].offset == 0 && layout.fields[0].length == layout.length;
}

wire::Status fit_field(const Field &f, const char *src, std::size_t s, char *dst, std::size_t d) {
  if (s == d) {
    copy(dst, src, d);
    return wire::Status::OK();
  }
  switch (f.type().conversion) {
    case types::conversion::digits:
      if (d > s) {
        std::memset(dst, '0', d - s);
        copy(dst + (d - s), src, s);
        return wire::Status::OK();
      }
      for (std::size_t i = 0; i < s - d; ++i)
        if (src[i] != '0') {
          return failed("the number " + std::string(src, s) + " does not fit " + std::to_string(d) + " digits");
        }
      std::memcpy(dst, src + (s - d), d);
      return wire::Status::OK();
    case types::conversion::packed: {
      std::string text;
      if (!wire::packed_to_text(src, s, f.decimals, text).ok()) {
        return failed("the value is not a packed number of " + std::to_string(s) + " bytes with " +
                      std::to_string(f.decimals) + " decimals");
      }
      if (!wire::text_to_packed(text, f.decimals, dst, d).ok()) {
        return failed("the value " + text + " does not fit a packed field of " + std::to_string(d) + " bytes");
      }
      return wire::Status::OK();
    }
    default: {
      std::size_t k = std::min(s, d);
      copy(dst, src, k);
      std::memset(dst + k, types::fill_byte(f.type()), d - k);
      return wire::Status::OK();
    }
  }
}

// A caller's record into one of the repository's layout, which holds the
// initial values already.
wire::Status from_caller(const Layout &layout, const char *src, std::size_t s, char *record) {
  if (single_field(layout)) return fit_field(layout.fields[0], src, s, record, layout.length);
  copy(record, src, std::min<std::size_t>(s, layout.length));
  return wire::Status::OK();
}

// A repository record into d bytes of the caller's; bytes past the last
// field are zero.
wire::Status to_caller(const Layout &layout, const char *src, char *dst, std::size_t d) {
  if (single_field(layout)) return fit_field(layout.fields[0], src, layout.length, dst, d);
  std::size_t k = std::min<std::size_t>(layout.length, d);
  copy(dst, src, k);
  std::memset(dst + k, 0, d - k);
  return wire::Status::OK();
}

std::string initial_value(const Parameter &p) {
  std::string record = initial_record(p.layout());
  if (p.has_default) set_field_text(p.layout().fields[0], &record[0], p.default_value);
  return record;
}

// How a refusal names the module.
std::string module_named(const FunctionDef &fn) { return "Function module " + quoted(fn.name); }

// Every parameter at its initial value, every table empty.
void add_parameters(const FunctionDef &fn, ModuleContext &c) {
  std::size_t tables = 0;
  for (const auto &p : fn.parameters) tables += p.kind == 'T';
  c.tables.reserve(tables);
  c.records.reserve(fn.parameters.size() - tables);
  for (const auto &p : fn.parameters) {
    if (p.kind == 'T')
      c.tables.add(p.name, TableData()).layout = &p.layout();
    else
      c.records.add(p.name, initial_value(p));
  }
}

wire::Status read_imports(const FunctionDef &fn, const CallRequest &q, ModuleContext &c) {
  for (const auto &in : q.imports) {
    const Parameter *p = fn.find(in.name, 'I');
    if (!p) return failed(module_named(fn) + " has no import parameter " + quoted(in.name));
    // Holds the parameter's initial value already: a default gives way to what was sent.
    std::string &record = c.records.at(p->name);
    write_initial_record(p->layout(), &record[0]);
    wire::Status fits = from_caller(p->layout(), in.value.data, in.value.size, &record[0]);
    if (!fits.ok()) return failed("import parameter " + p->name + ": " + fits.text());
  }
  return wire::Status::OK();
}

// Sizes come from the caller: what they would make the partner allocate is
// checked against what one answer may carry before anything is allocated.
wire::Status check_sizes(const FunctionDef &fn, const CallRequest &q, std::uint64_t limit) {
  std::uint64_t asked = 0;
  for (const auto &out : q.exports) asked += out.length;
  for (const auto &t : q.tables) {
    const Parameter *p = fn.find(t.name, 'T');
    if (p) asked += std::uint64_t(t.rows) * p->layout().length;
  }
  if (asked > limit)
    return failed("the buffers and rows of this call need " + std::to_string(asked) +
                  " bytes, more than one answer may carry");
  return wire::Status::OK();
}

// A table the caller sent, in the repository's row length.
wire::Status read_rows(const Parameter &p, const Table &t, TableData &data) {
  data.clear();
  data.returned = true;
  data.caller_row_length = t.row_length;
  const std::size_t len = p.layout().length;
  data.count = t.rows;
  if (t.row_length == len) {
    if (t.data.size) data.rows.assign(t.data.data, t.data.size);
    return wire::Status::OK();
  }
  const std::string initial = initial_record(p.layout());
  data.rows.resize(std::size_t(t.rows) * len);
  for (std::uint32_t i = 0; i < t.rows; ++i) {
    char *row = &data.rows[std::size_t(i) * len];
    std::memcpy(row, initial.data(), len);
    wire::Status fits = from_caller(p.layout(), t.data.data + std::size_t(i) * t.row_length, t.row_length, row);
    if (!fits.ok()) return failed("table " + p.name + " row " + std::to_string(i + 1) + ": " + fits.text());
  }
  return wire::Status::OK();
}

wire::Status read_tables(const FunctionDef &fn, const CallRequest &q, ModuleContext &c) {
  for (const auto &t : q.tables) {
    const Parameter *p = fn.find(t.name, 'T');
    if (!p) return failed(module_named(fn) + " has no table parameter " + quoted(t.name));
    wire::Status read = read_rows(*p, t, c.tables.at(p->name));
    if (!read.ok()) return read;
  }
  return wire::Status::OK();
}

// A module's rows made as they are sent, in the caller's row length.
RowProducer in_caller_rows(const Layout &layout, RowProducer produce, std::uint32_t row_length) {
  if (row_length == layout.length) return produce;
  return [&layout, produce, row_length](std::size_t first, std::size_t n, char *dst) {
    std::string record(layout.length, '\0');
    for (std::size_t i = 0; i < n; ++i) {
      produce(first + i, 1, &record[0]);
      to_caller(layout, record.data(), dst + i * row_length, row_length);
    }
  };
}

}  // namespace

Reply failure_reply(const std::string &message) {
  Reply reply;
  reply.result.status = CallStatus::SystemFailure;
  reply.result.key = wire::group_key(wire::GROUP_SYSTEM_FAILURE);
  reply.result.message = message;
  return reply;
}

wire::Status load_repository(const std::string &file, Repository &repository, std::uint64_t max_file_bytes) {
  wire::Status shipped = repository.load_file(default_repository_file());
  if (!shipped.ok())
    return failed(shipped.text() +
                          " (the shipped repository, found beside the binary as ../share/tolvex/repository.json)");
  repository.set_max_file_bytes(max_file_bytes);
  return file.empty() ? wire::Status::OK() : repository.add_file(file, builtin_module_names());
}

Application::Application() : result_limit_(wire::DEFAULT_MAX_FRAME) {
  Profile profile;
  find_profile("700", profile);
  set_profile(profile);
}

void Application::set_profile(const Profile &profile) {
  profile_ = profile;
  discovery_ = DiscoveryInterfaces(profile_);
}
Application::~Application() { cancel(); }

wire::Status Application::open(const Config &config) {
  if (config.max_frame) result_limit_ = config.max_frame;
  set_profile(config.profile);
  repository_.set_max_file_bytes(config.max_repository_bytes);
  return open(config.repository_file, config.tid_store, config.tid_limits);
}

wire::Status Application::open(const std::string &repository_file, const std::string &tid_store,
                               const TidStore::Limits &limits) {
  // TIDs come from libsodium's generator; initialising twice is harmless.
  if (sodium_init() < 0) return failed("libsodium cannot be initialised");
  wire::Status loaded = load_repository(repository_file, repository_, repository_.max_file_bytes());
  if (!loaded.ok()) return loaded;
  // The store keeps bool and text: its work callbacks run inside its transactions.
  std::string error;
  if (!tids_.open(tid_store, limits, error) ||
      !tids_.transaction([](sqlite3 *db, std::string &e) { return prepare_module_data(db, e); }, error))
    return failed(error);
  return wire::Status::OK();
}

void Application::cancel() {
  std::lock_guard<std::mutex> lock(wait_mutex_);
  cancelled_ = true;
  wait_cv_.notify_all();
}

bool Application::wait(int milliseconds) {
  std::unique_lock<std::mutex> lock(wait_mutex_);
  return !wait_cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return cancelled_; });
}

std::string Application::create_tid() {
  unsigned char random[12];
  randombytes_buf(random, sizeof random);
  static const char digits[] = "0123456789ABCDEF";
  std::string tid;
  for (unsigned char b : random) {
    tid += digits[b >> 4];
    tid += digits[b & 0xF];
  }
  return tid;
}

std::shared_ptr<const std::vector<Answer>> Application::replaced_answers(const std::string &function) {
  if (!any_replaced_.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> lock(answers_mutex_);
  auto it = replaced_.find(function);
  return it == replaced_.end() ? nullptr : it->second;
}

wire::Status Application::replace_answers(const std::string &function, const nlohmann::json &answers,
                                          bool &not_found) {
  not_found = false;
  const FunctionDef *fn = repository_.function(function);
  if (!fn || discovery_.function(function) || find_module(function)) {
    not_found = !fn && !find_module(function) && !discovery_.function(function);
    return failed(not_found ? "no function module " + quoted(function) + " in the repository"
                            : quoted(function) + " is built into the partner; its answers cannot be set");
  }
  if (!fn->served_by.empty())
    return failed(quoted(function) + " is served by program " + fn->served_by + "; its answers cannot be set");
  // Read against a copy of the module, as the repository file's answers are read.
  FunctionDef checked = *fn;
  checked.answers.clear();
  wire::Status read = read_answers(answers, checked);
  if (!read.ok()) return failed("function " + function + ": " + read.text());
  auto replaced = std::make_shared<const std::vector<Answer>>(std::move(checked.answers));
  std::lock_guard<std::mutex> lock(answers_mutex_);
  replaced_[function] = std::move(replaced);
  any_replaced_.store(true, std::memory_order_release);
  return wire::Status::OK();
}

std::size_t Application::restore_answers() {
  std::lock_guard<std::mutex> lock(answers_mutex_);
  std::size_t n = replaced_.size();
  replaced_.clear();
  any_replaced_.store(false, std::memory_order_release);
  return n;
}

bool Application::forget_scripted_tids(std::size_t &forgotten, std::string &error) {
  std::set<std::string> tids;
  {
    std::lock_guard<std::mutex> lock(scripted_mutex_);
    tids.swap(scripted_tids_);
  }
  forgotten = tids.size();
  if (tids.empty()) return true;
  return tids_.transaction(
      [&](sqlite3 *db, std::string &e) {
        for (const std::string &tid : tids) {
          Statement s;
          if (sqlite3_prepare_v2(db, "DELETE FROM tids WHERE tid = ?", -1, &s.stmt, nullptr) != SQLITE_OK ||
              sqlite3_bind_text(s.stmt, 1, tid.data(), static_cast<int>(tid.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
              sqlite3_step(s.stmt) != SQLITE_DONE) {
            e = std::string("forgetting TID ") + tid + ": " + sqlite3_errmsg(db);
            return false;
          }
        }
        return true;
      },
      error);
}

std::string Application::destination(const CallRequest &request, const std::string &tpname) const {
  if (!tpname.empty()) return tpname;
  const FunctionDef *fn = repository_.function(request.function);
  return fn ? fn->served_by : std::string();
}

bool Application::destination(const wire::CallUnit &unit, const std::string &tpname, std::string &program,
                              std::string &refusal) const {
  program = tpname;
  if (!tpname.empty() || unit.calls.empty()) return true;
  // One destination checks the TID, runs the calls and commits them once:
  // the partner's modules, or one server program.
  auto where = [](const std::string &function, const std::string &to) {
    return function + (to.empty() ? " runs in the partner" : " is served by program " + to);
  };
  program = destination(unit.calls.front(), tpname);
  for (const auto &q : unit.calls) {
    std::string other = destination(q, tpname);
    if (other == program) continue;
    refusal = "the calls of a transactional unit must all go to one destination, but " +
              where(unit.calls.front().function, program) + " and " + where(q.function, other) +
              "; nothing was executed";
    return false;
  }
  return true;
}

Reply Application::call(const CallRequest &request) { return run(request, false); }
Reply Application::indirect_call(const CallRequest &request) { return run(request, true); }

bool Application::take_dropped_confirmation(const std::string &tid) {
  std::lock_guard<std::mutex> lock(dropped_mutex_);
  return dropped_confirmations_.erase(tid) > 0;
}

// One call on its way through decode, execute and encode.
struct Application::Call {
  Call(const CallRequest &q, bool under_tid) : request(q), transactional(under_tid) {}
  const CallRequest &request;
  bool transactional;
  const FunctionDef *function = nullptr;
  void (*body)(ModuleContext &) = nullptr;
  bool keeps_data = false;  // runs inside a transaction of the TID store
  ModuleContext context;
  // Runs the module's body, with db when it runs inside a transaction of the
  // store; true when it succeeded.
  bool run(sqlite3 *db) {
    context.db = db;
    try {
      body(context);
    } catch (const std::bad_alloc &) {
      context.fail(function->name + " ran out of memory");
    } catch (const std::exception &e) {
      // A repository file whose interface is not the one the module was written for.
      context.fail(function->name + " does not match its interface in the repository: " + e.what());
    }
    context.db = nullptr;
    return context.status == CallStatus::Ok;
  }
};

Reply Application::run(const CallRequest &q, bool transactional) {
  Call call(q, transactional);
  bool already_executed = false;
  wire::Status status = decode(call);
  if (status.ok()) status = execute({&call}, already_executed);
  if (!status.ok()) return failure_reply(status.text());
  Reply reply;
  if (call.context.stopped) {
    reply.refusal = wire::Status::Unavailable("the partner is stopping; the call was not run");
    return reply;
  }
  reply.already_executed = already_executed;
  reply.result.status = call.context.status;
  reply.result.key = call.context.key;
  reply.result.message = call.context.message;
  if (transactional || call.context.status != CallStatus::Ok) return reply;
  status = encode(call, reply);
  return status.ok() ? std::move(reply) : failure_reply(status.text());
}

Reply Application::indirect_unit(const wire::CallUnit &unit) {
  if (unit.calls.empty()) return failure_reply("a transactional unit needs at least one call");
  const std::size_t n = unit.calls.size();
  // How a refusal or a failure names the call of the unit it comes from.
  auto which = [n](std::size_t i, const CallRequest &q) {
    return "call " + std::to_string(i + 1) + " of " + std::to_string(n) + " of the unit, " + q.function + ": ";
  };
  std::list<Call> calls;  // a Call stays where it is made
  std::vector<Call *> order;
  for (std::size_t i = 0; i < n; ++i) {
    const CallRequest &q = unit.calls[i];
    if (q.tid != unit.tid) return failure_reply(which(i, q) + "its TID is not the unit's");
    calls.emplace_back(q, true);
    wire::Status status = decode(calls.back());
    if (!status.ok()) return failure_reply(which(i, q) + status.text());
    order.push_back(&calls.back());
  }
  bool already_executed = false;
  wire::Status status = execute(order, already_executed);
  if (!status.ok()) return failure_reply(status.text());
  // The first call that did not succeed is the unit's answer; none ran after it.
  Reply reply;
  reply.already_executed = already_executed;
  for (std::size_t i = 0; i < n; ++i) {
    const ModuleContext &c = order[i]->context;
    if (c.status == CallStatus::Ok) continue;
    reply.result.status = c.status;
    reply.result.key = c.key;
    reply.result.message = which(i, unit.calls[i]) + c.message;
    break;
  }
  return reply;
}

// Finds the function module and builds its context from what the caller
// sent. Everything is checked before anything runs, so a bad call changes
// nothing and never marks its TID.
wire::Status Application::decode(Call &call) {
  const CallRequest &q = call.request;
  if (call.transactional && (q.tid.empty() || q.tid.size() > MAX_TID))
    return failed("transaction ID must be 1 to 24 characters, not " + std::to_string(q.tid.size()));
  wire::Status found = find_function(call);
  if (!found.ok()) return found;
  const FunctionDef &fn = *call.function;
  ModuleContext &c = call.context;
  c.function = &fn;
  c.repository = &repository_;
  c.profile = &profile_;
  c.tid = q.tid;
  c.result_limit = result_limit_;
  c.wait = [this](int ms) { return wait(ms); };
  add_parameters(fn, c);
  wire::Status read = read_imports(fn, q, c);
  if (!read.ok()) return read;
  if (!call.transactional)
    for (const auto &out : q.exports)
      if (!fn.find(out.name, 'E')) return failed(module_named(fn) + " has no export parameter " + quoted(out.name));
  wire::Status sizes = check_sizes(fn, q, result_limit_);
  return sizes.ok() ? read_tables(fn, q, c) : sizes;
}

// The module a call names and what runs it: built in, or answers from the
// repository (those set at run time first).
wire::Status Application::find_function(Call &call) {
  const CallRequest &q = call.request;
  const FunctionDef *fn = discovery_.function(q.function);
  if (!fn) fn = repository_.function(q.function);
  const ModuleInfo *module = find_module(q.function);
  if (!fn) return failed("Function module " + quoted(q.function) + " not found");
  std::shared_ptr<const std::vector<Answer>> replaced = module ? nullptr : replaced_answers(fn->name);
  if (!module && !fn->scripted && !replaced) {
    std::string program = destination(q, std::string());
    return failed(program.empty() ? module_named(*fn) + " is described in the repository but has no answers"
                                  : module_named(*fn) + " is served by program " + program + " through the gateway");
  }
  call.function = fn;
  call.body = module ? module->run : answer_from_repository;
  call.keeps_data = module && module->keeps_data;
  call.context.replaced_answers = std::move(replaced);
  return wire::Status::OK();
}

// Runs the modules: under their TID, in a transaction of their own when one
// of them keeps data, or as they are. A unit stops at its first call that does
// not succeed, and the transaction then undoes what its calls kept. What a
// module reports stays in its context; only a store that fails modules that
// did not is a failure here.
wire::Status Application::execute(const std::vector<Call *> &calls, bool &already_executed) {
  const bool keeps_data = std::any_of(calls.begin(), calls.end(), [](const Call *c) { return c->keeps_data; });
  if (calls.front()->transactional) return execute_once(calls, keeps_data, already_executed);
  std::string error;
  if (!keeps_data) {
    run_in_order(calls, nullptr, error);
    return wire::Status::OK();
  }
  auto work = [&calls](sqlite3 *db, std::string &e) { return run_in_order(calls, db, e); };
  if (!tids_.transaction(work, error) && all_succeeded(calls)) return store_failed(error);
  return wire::Status::OK();
}

bool Application::run_in_order(const std::vector<Call *> &calls, sqlite3 *db, std::string &error) {
  for (Call *call : calls)
    if (!call->run(db)) {
      error = call->context.message;
      return false;
    }
  return true;
}

// A failing module leaves its TID unexecuted, so the caller may retry.
wire::Status Application::execute_once(const std::vector<Call *> &calls, bool keeps_data, bool &already_executed) {
  const std::string &tid = calls.front()->request.tid;
  std::string error;
  auto work = [&calls](sqlite3 *db, std::string &e) { return run_in_order(calls, db, e); };
  TidStore::Result r = tids_.run_once(tid, work, error, keeps_data);
  if (r == TidStore::Result::InFlight) return failed("TID " + tid + " is being executed now; send it again later");
  already_executed = r == TidStore::Result::AlreadyExecuted;
  if (r == TidStore::Result::Failed && all_succeeded(calls)) return store_failed(error);
  if (r == TidStore::Result::Executed) remember_executed(calls, tid);
  return wire::Status::OK();
}

// What a reset forgets (TIDs that scripted modules alone ran) and whose
// confirmation a module asked to be lost.
void Application::remember_executed(const std::vector<Call *> &calls, const std::string &tid) {
  if (tracks_scripted_tids_ &&
      std::all_of(calls.begin(), calls.end(), [](const Call *c) { return c->body == answer_from_repository; })) {
    // Bounded: a reset between tests finds few; a run that never resets keeps at most this many.
    constexpr std::size_t MAX_TRACKED = 100000;
    std::lock_guard<std::mutex> lock(scripted_mutex_);
    if (scripted_tids_.size() < MAX_TRACKED) scripted_tids_.insert(tid);
  }
  if (std::any_of(calls.begin(), calls.end(), [](const Call *c) { return c->context.drop_confirmation; })) {
    std::lock_guard<std::mutex> lock(dropped_mutex_);
    dropped_confirmations_.insert(tid);
  }
}

bool Application::all_succeeded(const std::vector<Call *> &calls) {
  return std::all_of(calls.begin(), calls.end(), [](const Call *c) { return c->context.status == CallStatus::Ok; });
}

wire::Status Application::store_failed(const std::string &error) {
  if (tid_error_observer_) tid_error_observer_(error);
  return failed(error);
}

// The exports and tables the caller asked for, in the caller's lengths.
wire::Status Application::encode(Call &call, Reply &reply) {
  const CallRequest &q = call.request;
  std::uint64_t size = 64 + reply.result.message.size();
  reply.result.exports.reserve(q.exports.size());
  reply.result.tables.reserve(q.tables.size());
  wire::Status status = encode_exports(call, reply, size);
  for (const auto &t : q.tables) {
    if (!status.ok()) return status;
    status = encode_table(call, t, reply, size);
  }
  if (status.ok() && size > result_limit_) return answer_too_big(*call.function);
  return status;
}

// The exports' bytes lie side by side in one block.
wire::Status Application::encode_exports(Call &call, Reply &reply, std::uint64_t &size) {
  const auto &exports = call.request.exports;
  if (exports.empty()) return wire::Status::OK();
  std::size_t export_bytes = 0;
  for (const auto &out : exports) export_bytes += out.length;
  reply.storage.emplace_back(export_bytes, '\0');
  char *next = &reply.storage.back()[0];
  for (const auto &out : exports) {
    const Parameter *p = call.function->find(out.name, 'E');
    wire::Status fits = to_caller(p->layout(), call.context.records.at(p->name).data(), next, out.length);
    if (!fits.ok()) return failed("export parameter " + p->name + ": " + fits.text());
    reply.result.exports.push_back(Param{out.name, out.type, out.length, Bytes{next, out.length}});
    next += out.length;
    size += 16 + out.name.size() + out.length;
  }
  return wire::Status::OK();
}

wire::Status Application::encode_table(Call &call, const Table &t, Reply &reply, std::uint64_t &size) {
  TableData &data = call.context.tables.at(t.name);
  if (!data.returned) return wire::Status::OK();
  data.returned = false;  // a table the caller sent twice goes back once
  const Layout &layout = *data.layout;
  std::uint32_t row_length = t.row_length ? t.row_length : layout.length;
  size += 16 + t.name.size() + std::uint64_t(data.count) * row_length;
  if (size > result_limit_) return answer_too_big(*call.function);
  if (data.produce) {
    reply.producers.push_back(in_caller_rows(layout, data.produce, row_length));
    reply.result.tables.push_back(
        Table{t.name, row_length, data.count, Bytes{nullptr, std::size_t(data.count) * row_length}});
    return wire::Status::OK();
  }
  if (row_length == layout.length) {
    reply.storage.push_back(std::move(data.rows));
  } else {
    reply.storage.emplace_back(std::size_t(data.count) * row_length, '\0');
    std::string &rows = reply.storage.back();
    for (std::uint32_t i = 0; i < data.count; ++i) {
      wire::Status fits = to_caller(layout, &data.rows[std::size_t(i) * layout.length],
                                    &rows[std::size_t(i) * row_length], row_length);
      if (!fits.ok()) return failed("table " + t.name + " row " + std::to_string(i + 1) + ": " + fits.text());
    }
  }
  const std::string &rows = reply.storage.back();
  reply.result.tables.push_back(Table{t.name, row_length, data.count, Bytes{rows.data(), rows.size()}});
  return wire::Status::OK();
}

wire::Status Application::answer_too_big(const FunctionDef &fn) const {
  return failed("the answer of " + fn.name + " needs more than " + std::to_string(result_limit_) +
                " bytes, more than one answer may carry");
}

}  // namespace partner
