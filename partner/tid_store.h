// Executed transaction IDs, kept in SQLite so that a restarted partner still
// knows them.
//
// A TID stays done for a retention period whether or not its confirmation
// arrived: a confirmation whose answer is lost makes the caller send the TID
// again, and that resend must be answered "already done", not run.
//
// The lock guards the check and the marking only. A call is claimed (in
// flight) while it runs, so a resend meanwhile is turned away and a slow
// module holds up no other call. Work that keeps data runs inside the
// marking transaction, so no crash can leave the one without the other.
#ifndef TOLVEX_PARTNER_TID_STORE_H
#define TOLVEX_PARTNER_TID_STORE_H

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "types/tid_defaults.h"

struct sqlite3;

namespace partner {

class TidStore {
 public:
  struct Limits {
    std::int64_t retention_s = types::tid_retention_s;  // a done TID is kept this long
    std::int64_t max_count = types::tid_max_count;      // and at most this many, oldest out
    std::function<std::int64_t()> now;         // seconds; the system clock when empty
  };

  TidStore() = default;
  ~TidStore();
  TidStore(const TidStore &) = delete;
  TidStore &operator=(const TidStore &) = delete;

  // An empty path keeps the TIDs in memory, for this process only.
  bool open(const std::string &path, std::string &error) { return open(path, Limits(), error); }
  bool open(const std::string &path, const Limits &limits, std::string &error);
  void close();
  bool is_open() const { return db_ != nullptr; }

  // Work gets the database inside an open transaction; it returns false (with
  // a text) to roll everything back.
  using Work = std::function<bool(sqlite3 *db, std::string &error)>;

  enum class State { Unknown, InFlight, Done, Failed };
  // What the store knows of tid; Failed: it could not be read (error says why).
  State state(const std::string &tid, std::string &error);

  // AlreadyExecuted: the TID was done (by this process or another sharing
  // the file) and work did not run. Failed: nothing of it is kept.
  enum class Result { Executed, AlreadyExecuted, InFlight, Failed };

  // Runs work once for tid and marks it. Work that keeps data runs inside
  // the marking transaction, under the lock (a resend waits for it); other
  // work runs while tid is claimed, outside the lock, and gets no database:
  // its mark is written first, so a store that cannot write runs nothing.
  Result run_once(const std::string &tid, const Work &work, std::string &error, bool keeps_data = true);
  // Work in a transaction of its own, for calls without a TID.
  bool transaction(const Work &work, std::string &error);

  std::int64_t count(std::string &error);

 private:
  // Claimed: tid is now in flight and run_once runs it, then marks or
  // releases it. Otherwise the state that stopped the claim.
  State claim(const std::string &tid, std::string &error);
  // Ends a claim without marking: a resend runs it again.
  void release(const std::string &tid);
  bool exec(const char *sql, std::string &error);
  bool begin(std::string &error);
  void rollback();
  bool is_marked(const std::string &tid, bool &marked, std::string &error);
  State state_locked(const std::string &tid, std::string &error);
  Result mark_locked(const std::string &tid, const Work &work, std::string &error);
  bool insert_mark(const std::string &tid, std::string &error);
  bool unmark_locked(const std::string &tid, std::string &error);
  bool purge(std::string &error);
  std::int64_t now() const;

  // One connection shared by all sessions; SQLite's own locking still guards
  // a file that another partner process opens too.
  std::mutex mutex_;
  sqlite3 *db_ = nullptr;
  Limits limits_;
  std::set<std::string> in_flight_;  // guarded by mutex_
};

}  // namespace partner

#endif
