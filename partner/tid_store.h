// Executed transaction IDs, kept in SQLite so that a restarted partner still
// knows them. A transactional call runs in the same SQLite transaction that
// marks its TID, so no crash can leave one without the other.
#ifndef TOLVEX_PARTNER_TID_STORE_H
#define TOLVEX_PARTNER_TID_STORE_H

#include <functional>
#include <mutex>
#include <string>

#include "wire/status.h"

struct sqlite3;

namespace partner {

class TidStore {
 public:
  TidStore() = default;
  ~TidStore();
  TidStore(const TidStore &) = delete;
  TidStore &operator=(const TidStore &) = delete;

  // An empty path keeps the TIDs in memory, for this process only.
  wire::Status open(const std::string &path);
  void close();
  bool is_open() const { return db_ != nullptr; }

  // Work gets the database inside an open transaction; a failure rolls
  // everything back.
  using Work = std::function<wire::Status(sqlite3 *db)>;

  enum class Result { Executed, AlreadyExecuted, Failed };
  // Runs work and marks tid executed in one transaction, unless tid was
  // executed before. Failed: nothing of it is kept, a retry runs it again.
  // failure says why it Failed.
  Result run_once(const std::string &tid, const Work &work, wire::Status &failure);
  // Work in a transaction of its own, for calls without a TID.
  wire::Status transaction(const Work &work);

  enum class State { Executed, NotExecuted, Unknown };
  // Unknown when the store cannot tell (failure says why).
  State state(const std::string &tid, wire::Status &failure);
  // Forgets tid; an unknown tid is no error.
  wire::Status forget(const std::string &tid);

 private:
  wire::Status exec(const char *sql);
  wire::Status begin();
  void rollback();
  wire::Status is_marked(const std::string &tid, bool &marked);

  // One connection shared by all sessions; SQLite's own locking still guards
  // a file that another partner process opens too.
  std::mutex mutex_;
  sqlite3 *db_ = nullptr;
};

}  // namespace partner

#endif
