// Executed transaction IDs, kept in SQLite so that a restarted partner still
// knows them. A transactional call runs in the same SQLite transaction that
// marks its TID, so no crash can leave one without the other.
#ifndef TOLVEX_PARTNER_TID_STORE_H
#define TOLVEX_PARTNER_TID_STORE_H

#include <functional>
#include <mutex>
#include <string>

struct sqlite3;

namespace partner {

class TidStore {
 public:
  TidStore() = default;
  ~TidStore();
  TidStore(const TidStore &) = delete;
  TidStore &operator=(const TidStore &) = delete;

  // An empty path keeps the TIDs in memory, for this process only.
  bool open(const std::string &path, std::string &error);
  void close();
  bool is_open() const { return db_ != nullptr; }

  // Work gets the database inside an open transaction; it returns false (with
  // a text) to roll everything back.
  using Work = std::function<bool(sqlite3 *db, std::string &error)>;

  enum class Result { Executed, AlreadyExecuted, Failed };
  // Runs work and marks tid executed in one transaction, unless tid was
  // executed before. Failed: nothing of it is kept, a retry runs it again.
  Result run_once(const std::string &tid, const Work &work, std::string &error);
  // Work in a transaction of its own, for calls without a TID.
  bool transaction(const Work &work, std::string &error);

  bool executed(const std::string &tid, std::string &error);
  // Forgets tid; an unknown tid is no error.
  bool forget(const std::string &tid, std::string &error);

 private:
  bool exec(const char *sql, std::string &error);
  bool begin(std::string &error);
  void rollback();
  bool is_marked(const std::string &tid, bool &marked, std::string &error);

  // One connection shared by all sessions; SQLite's own locking still guards
  // a file that another partner process opens too.
  std::mutex mutex_;
  sqlite3 *db_ = nullptr;
};

}  // namespace partner

#endif
