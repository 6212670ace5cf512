// What the partner does with a call: matches the caller's records against
// the repository, runs the function module and builds the answer in the
// caller's lengths. Shared by all sessions; safe to call from any thread.
// What a module sees of the call is in module_context.h.
#ifndef TOLVEX_PARTNER_APPLICATION_H
#define TOLVEX_PARTNER_APPLICATION_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "partner/config.h"
#include "partner/discovery_modules.h"
#include "partner/module_context.h"
#include "partner/repository.h"
#include "wire/call_codec.h"
#include "wire/status.h"
#include "partner/tid_store.h"

struct sqlite3;

namespace partner {

struct Config;

// Writes n rows of a table, from row first on, in the caller's row length.
using RowProducer = std::function<void(std::size_t first, std::size_t n, char *dst)>;

// A result and the bytes its views point into. Move it, never copy it. A
// table whose view has no data is made as it is sent: its producer is the
// next one in producers, in table order.
struct Reply {
  wire::CallResult result;
  std::list<std::string> storage;
  std::vector<RowProducer> producers;
  // A transactional call whose TID was done already: answered, not run.
  bool already_executed = false;
  // Not ok: the call was refused without running, and is answered with a
  // failure report of it instead of a result.
  wire::Status refusal;
  Reply() = default;
  Reply(const Reply &) = delete;
  Reply &operator=(const Reply &) = delete;
  Reply(Reply &&) = default;
  Reply &operator=(Reply &&) = default;
};

// A call's system failure, with its text.
Reply failure_reply(const std::string &message);

// The repository of the built-in modules and, when file is not empty, a
// team's file added to it, of at most max_file_bytes each.
wire::Status load_repository(const std::string &file, Repository &repository,
                             std::uint64_t max_file_bytes = UINT64_MAX);

class Application {
 public:
  Application();
  ~Application();
  // Loads the repository (the built-in one, and a team's file added to it
  // when one is given) and opens the TID store (in memory when none is given).
  wire::Status open(const Config &config);
  wire::Status open(const std::string &repository_file, const std::string &tid_store,
                    const TidStore::Limits &limits = TidStore::Limits());

  // Where a call goes: empty when the partner runs it, else the program ID
  // of the server program that serves it (tpname, when the caller named one
  // at the gateway, or the module's served_by).
  std::string destination(const wire::CallRequest &request, const std::string &tpname) const;
  // A unit goes whole to one destination; false and a refusal when its calls
  // would go to several.
  bool destination(const wire::CallUnit &unit, const std::string &tpname, std::string &program,
                   std::string &refusal) const;

  Reply call(const wire::CallRequest &request);
  Reply indirect_call(const wire::CallRequest &request);
  // Several transactional calls under one TID, run in order as one: every
  // call is checked before any runs, the first that fails ends the unit and
  // what the calls kept is rolled back; the TID is marked once, when all ran.
  Reply indirect_unit(const wire::CallUnit &unit);
  // A new 24-character TID.
  std::string create_tid();
  // True once for a TID whose module asked that its confirmation be lost:
  // the session then ends the connection instead of answering.
  bool take_dropped_confirmation(const std::string &tid);

  // Results larger than this are refused with a system failure.
  void set_result_limit(std::uint64_t bytes) { result_limit_ = bytes; }
  // Ends waits inside running modules; for shutdown.
  void cancel();
  // Waits that long (a session's own thread only), ended early by cancel(): false then.
  bool pause(int milliseconds) { return milliseconds <= 0 || wait(milliseconds); }

  // Answers set at run time (the control plane). replace_answers checks
  // them exactly as the repository file's are and puts them in place of a
  // module's own; only modules of a team's repository that the partner runs
  // itself (not built in, not served_by) take them. A refusal says why;
  // not_found tells an unknown module from a bad one.
  wire::Status replace_answers(const std::string &function, const nlohmann::json &answers, bool &not_found);
  // Forgets every replacement; returns how many modules had one.
  std::size_t restore_answers();
  // Keeps the TIDs that scripted modules alone executed, so that
  // forget_scripted_tids() can drop them from the TID store (a test's reset).
  void track_scripted_tids(bool on) { tracks_scripted_tids_ = on; }
  // Returns how many it forgot; false with error when the store fails.
  bool forget_scripted_tids(std::size_t &forgotten, std::string &error);
  // Told of every failure of the TID store (the control plane's last errors).
  void set_tid_error_observer(std::function<void(const std::string &)> observer) {
    tid_error_observer_ = std::move(observer);
  }

  const Repository &repository() const { return repository_; }
  // The system the discovery modules report, with their row layouts for it.
  void set_profile(const Profile &profile);
  TidStore &tid_store() { return tids_; }

 private:
  struct Call;
  Reply run(const wire::CallRequest &request, bool transactional);
  wire::Status decode(Call &call);
  wire::Status find_function(Call &call);
  // One call, or a unit's calls in order under their TID.
  wire::Status execute(const std::vector<Call *> &calls, bool &already_executed);
  wire::Status execute_once(const std::vector<Call *> &calls, bool keeps_data, bool &already_executed);
  // Runs the calls until one fails; error is that one's message.
  static bool run_in_order(const std::vector<Call *> &calls, sqlite3 *db, std::string &error);
  static bool all_succeeded(const std::vector<Call *> &calls);
  void remember_executed(const std::vector<Call *> &calls, const std::string &tid);
  // A failure of the TID store, told to its observer.
  wire::Status store_failed(const std::string &error);
  wire::Status encode(Call &call, Reply &reply);
  // size counts the answer's bytes so far, against the result limit.
  wire::Status encode_exports(Call &call, Reply &reply, std::uint64_t &size);
  wire::Status encode_table(Call &call, const wire::Table &table, Reply &reply, std::uint64_t &size);
  wire::Status answer_too_big(const FunctionDef &function) const;
  bool wait(int milliseconds);

  Repository repository_;
  Profile profile_;
  DiscoveryInterfaces discovery_;
  TidStore tids_;
  std::uint64_t result_limit_;
  std::mutex wait_mutex_;
  std::condition_variable wait_cv_;
  bool cancelled_ = false;
  std::mutex dropped_mutex_;
  std::set<std::string> dropped_confirmations_;
  // Set at run time; any_replaced_ spares the lock while there is none.
  std::shared_ptr<const std::vector<Answer>> replaced_answers(const std::string &function);
  std::mutex answers_mutex_;
  std::map<std::string, std::shared_ptr<const std::vector<Answer>>> replaced_;
  std::atomic<bool> any_replaced_{false};
  bool tracks_scripted_tids_ = false;
  std::mutex scripted_mutex_;
  std::set<std::string> scripted_tids_;
  std::function<void(const std::string &)> tid_error_observer_;
};

}  // namespace partner

#endif
