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
  const FunctionDef *fn = discovery_.function(q.function);
  if (!fn) fn = repository_.function(q.function);
  const ModuleInfo *module = find_module(q.function);
  if (!fn) return failed("Function module " + quoted(q.function) + " not found");
  // How a refusal names the module; made only when one is given.
  auto in_fn = [fn] { return "Function module " + quoted(fn->name); };
  std::shared_ptr<const std::vector<Answer>> replaced = module ? nullptr : replaced_answers(fn->name);
  if (!module && !fn->scripted && !replaced) {
    std::string program = destination(q, std::string());
    return failed(program.empty() ? in_fn() + " is described in the repository but has no answers"
                                  : in_fn() + " is served by program " + program + " through the gateway");
  }
  call.function = fn;
  call.body = module ? module->run : answer_from_repository;
  call.keeps_data = module && module->keeps_data;

  ModuleContext &c = call.context;
  c.function = fn;
  c.replaced_answers = std::move(replaced);
  c.repository = &repository_;
  c.profile = &profile_;
  c.tid = q.tid;
  c.result_limit = result_limit_;
  c.wait = [this](int ms) { return wait(ms); };
  std::size_t tables = 0;
  for (const auto &p : fn->parameters) tables += p.kind == 'T';
  c.tables.reserve(tables);
  c.records.reserve(fn->parameters.size() - tables);
  for (const auto &p : fn->parameters) {
    if (p.kind == 'T')
      c.tables.add(p.name, TableData()).layout = &p.layout();
    else
      c.records.add(p.name, initial_value(p));
  }
  for (const auto &in : q.imports) {
    const Parameter *p = fn->find(in.name, 'I');
    if (!p) return failed(in_fn() + " has no import parameter " + quoted(in.name));
    // Holds the parameter's initial value already: a default gives way to what was sent.
    std::string &record = c.records.at(p->name);
    write_initial_record(p->layout(), &record[0]);
    wire::Status fits = from_caller(p->layout(), in.value.data, in.value.size, &record[0]);
    if (!fits.ok()) return failed("import parameter " + p->name + ": " + fits.text());
  }
  if (!call.transactional)
    for (const auto &out : q.exports)
      if (!fn->find(out.name, 'E')) return failed(in_fn() + " has no export parameter " + quoted(out.name));
  // Sizes come from the caller: what they would make the partner allocate is
  // checked against what one answer may carry before anything is allocated.
  std::uint64_t asked = 0;
  for (const auto &out : q.exports) asked += out.length;
  for (const auto &t : q.tables) {
    const Parameter *p = fn->find(t.name, 'T');
    if (p) asked += std::uint64_t(t.rows) * p->layout().length;
  }
  if (asked > result_limit_)
    return failed("the buffers and rows of this call need " + std::to_string(asked) +
                  " bytes, more than one answer may carry");
  for (const auto &t : q.tables) {
    const Parameter *p = fn->find(t.name, 'T');
    if (!p) return failed(in_fn() + " has no table parameter " + quoted(t.name));
    TableData &data = c.tables.at(p->name);
    data.clear();
    data.returned = true;
    data.caller_row_length = t.row_length;
    const std::size_t len = p->layout().length;
    data.count = t.rows;
    if (t.row_length == len) {
      if (t.data.size) data.rows.assign(t.data.data, t.data.size);
      continue;
    }
    const std::string initial = initial_record(p->layout());
    data.rows.resize(std::size_t(t.rows) * len);
    for (std::uint32_t i = 0; i < t.rows; ++i) {
      char *row = &data.rows[std::size_t(i) * len];
      std::memcpy(row, initial.data(), len);
      wire::Status fits = from_caller(p->layout(), t.data.data + std::size_t(i) * t.row_length, t.row_length, row);
      if (!fits.ok()) return failed("table " + p->name + " row " + std::to_string(i + 1) + ": " + fits.text());
    }
  }
  return wire::Status::OK();
}

// Runs the modules: under their TID, in a transaction of their own when one
// of them keeps data, or as they are. A unit stops at its first call that does
// not succeed, and the transaction then undoes what its calls kept. What a
// module reports stays in its context; only a store that fails modules that
// did not is a failure here.
wire::Status Application::execute(const std::vector<Call *> &calls, bool &already_executed) {
  auto run_body = [](Call &call, sqlite3 *db) {
    ModuleContext &c = call.context;
    c.db = db;
    try {
      call.body(c);
    } catch (const std::bad_alloc &) {
      c.fail(call.function->name + " ran out of memory");
    } catch (const std::exception &e) {
      // A repository file whose interface is not the one the module was written for.
      c.fail(call.function->name + " does not match its interface in the repository: " + e.what());
    }
    c.db = nullptr;
    return c.status == CallStatus::Ok;
  };
  auto run_all = [&](sqlite3 *db, std::string &error) {
    for (Call *call : calls)
      if (!run_body(*call, db)) {
        error = call->context.message;
        return false;
      }
    return true;
  };
  auto all_ok = [&] {
    return std::all_of(calls.begin(), calls.end(), [](const Call *c) { return c->context.status == CallStatus::Ok; });
  };
  bool keeps_data = std::any_of(calls.begin(), calls.end(), [](const Call *c) { return c->keeps_data; });
  const Call &first = *calls.front();
  std::string error;
  if (first.transactional) {
    // A failing module leaves its TID unexecuted, so the caller may retry.
    const std::string &tid = first.request.tid;
    TidStore::Result r = tids_.run_once(tid, run_all, error, keeps_data);
    if (r == TidStore::Result::InFlight) return failed("TID " + tid + " is being executed now; send it again later");
    already_executed = r == TidStore::Result::AlreadyExecuted;
    if (r == TidStore::Result::Failed && all_ok()) {
      if (tid_error_observer_) tid_error_observer_(error);
      return failed(error);
    }
    if (r == TidStore::Result::Executed && tracks_scripted_tids_ &&
        std::all_of(calls.begin(), calls.end(), [](const Call *c) { return c->body == answer_from_repository; })) {
      // Bounded: a reset between tests finds few; a run that never resets keeps at most this many.
      constexpr std::size_t MAX_TRACKED = 100000;
      std::lock_guard<std::mutex> lock(scripted_mutex_);
      if (scripted_tids_.size() < MAX_TRACKED) scripted_tids_.insert(tid);
    }
    if (r == TidStore::Result::Executed &&
        std::any_of(calls.begin(), calls.end(), [](const Call *c) { return c->context.drop_confirmation; })) {
      std::lock_guard<std::mutex> lock(dropped_mutex_);
      dropped_confirmations_.insert(tid);
    }
    return wire::Status::OK();
  }
  if (keeps_data) {
    if (!tids_.transaction(run_all, error) && all_ok()) {
      if (tid_error_observer_) tid_error_observer_(error);
      return failed(error);
    }
  } else {
    run_all(nullptr, error);
  }
  return wire::Status::OK();
}

// The exports and tables the caller asked for, in the caller's lengths.
wire::Status Application::encode(Call &call, Reply &reply) {
  const CallRequest &q = call.request;
  const FunctionDef *fn = call.function;
  ModuleContext &c = call.context;
  auto &res = reply.result;
  std::uint64_t size = 64 + res.message.size();
  res.exports.reserve(q.exports.size());
  res.tables.reserve(q.tables.size());
  // The exports' bytes lie side by side in one block.
  std::size_t export_bytes = 0;
  for (const auto &out : q.exports) export_bytes += out.length;
  char *next = nullptr;
  if (!q.exports.empty()) {
    reply.storage.emplace_back(export_bytes, '\0');
    next = &reply.storage.back()[0];
  }
  for (const auto &out : q.exports) {
    const Parameter *p = fn->find(out.name, 'E');
    wire::Status fits = to_caller(p->layout(), c.records.at(p->name).data(), next, out.length);
    if (!fits.ok()) return failed("export parameter " + p->name + ": " + fits.text());
    res.exports.push_back(Param{out.name, out.type, out.length, Bytes{next, out.length}});
    next += out.length;
    size += 16 + out.name.size() + out.length;
  }
  auto too_big = [&] {
    return failed("the answer of " + fn->name + " needs more than " + std::to_string(result_limit_) +
                  " bytes, more than one answer may carry");
  };
  for (const auto &t : q.tables) {
    TableData &data = c.tables.at(t.name);
    if (!data.returned) continue;
    data.returned = false;  // a table the caller sent twice goes back once
    const Layout &layout = *data.layout;
    std::uint32_t row_length = t.row_length ? t.row_length : layout.length;
    size += 16 + t.name.size() + std::uint64_t(data.count) * row_length;
    if (size > result_limit_) return too_big();
    if (data.produce) {
      // Made as they are sent, in the caller's row length.
      RowProducer produce = data.produce;
      if (row_length != layout.length) {
        produce = [&layout, produce, row_length](std::size_t first, std::size_t n, char *dst) {
          std::string record(layout.length, '\0');
          for (std::size_t i = 0; i < n; ++i) {
            produce(first + i, 1, &record[0]);
            to_caller(layout, record.data(), dst + i * row_length, row_length);
          }
        };
      }
      reply.producers.push_back(std::move(produce));
      res.tables.push_back(Table{t.name, row_length, data.count, Bytes{nullptr, std::size_t(data.count) * row_length}});
      continue;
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
    res.tables.push_back(Table{t.name, row_length, data.count, Bytes{rows.data(), rows.size()}});
  }
  if (size > result_limit_) return too_big();
  return wire::Status::OK();
}

}  // namespace partner
