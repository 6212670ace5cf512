/*
 * Keeps a SQLite table of executed transaction IDs and decides from it whether a call runs, is
 * turned away or counts as done. The table is combined with a set of the IDs claimed in this
 * process. run_once either checks, works and marks in one transaction under the lock, or claims
 * the ID, marks it and runs the work unlocked. The mutex is not recursive: the helpers ending in
 * _locked expect it held, and work run under it must not call back into a method that takes it.
 * Queries and runs need a successful open first.
 */
#include "partner/tid_store.h"

#include <sqlite3.h>

#include <ctime>

#include "partner/log.h"
#include "partner/sql_statement.h"

namespace partner {
namespace {

std::string db_error(sqlite3 *db, const std::string &what) { return "TID store: " + what + ": " + sqlite3_errmsg(db); }

const char *NOT_OPEN = "TID store is not open";

}  // namespace

TidStore::~TidStore() { close(); }

void TidStore::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  in_flight_.clear();
}

// Marks and the retention cutoff both read this clock, so their seconds can be compared.
std::int64_t TidStore::now() const {
  return limits_.now ? limits_.now() : static_cast<std::int64_t>(std::time(nullptr));
}

bool TidStore::open(const std::string &path, const Limits &limits, std::string &error) {
  // close takes the mutex itself, so it has to run before the lock below.
  close();
  std::lock_guard<std::mutex> lock(mutex_);
  // Set before the statements below, because purge already reads the limits.
  limits_ = limits;
  std::string name = path.empty() ? ":memory:" : path;
  if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    error = "cannot open TID store " + name + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    // SQLite can hand out a connection even when opening fails, and it must be closed; closing a
    // null one does nothing.
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  // Waits up to ten seconds for another process that holds the file's lock before a statement
  // fails as busy.
  sqlite3_busy_timeout(db_, 10000);
  // Full sync: an executed TID must survive a power loss as well as a crash.
  // Rows are added in time order, so the oldest have the lowest rowids.
  if (!exec("PRAGMA synchronous=FULL", error) ||
      !exec("CREATE TABLE IF NOT EXISTS tids (tid TEXT PRIMARY KEY, executed_at INTEGER NOT NULL)", error) ||
      !exec("CREATE INDEX IF NOT EXISTS tids_by_time ON tids (executed_at)", error) || !begin(error) ||
      !purge(error) || !exec("COMMIT", error)) {
    error = "cannot open TID store " + name + ": " + error;
    // Closing also rolls back the transaction if purge or the commit failed inside it.
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  return true;
}

bool TidStore::exec(const char *sql, std::string &error) {
  char *message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = std::string("TID store: ") + (message ? message : sqlite3_errmsg(db_));
  sqlite3_free(message);
  return false;
}

// IMMEDIATE takes the write lock at once, so two partners that share a file
// cannot both find a TID unmarked and both mark it.
bool TidStore::begin(std::string &error) { return exec("BEGIN IMMEDIATE", error); }

void TidStore::rollback() {
  // The error of the rollback is dropped so that the caller keeps the text of the failure that led
  // to it.
  std::string ignored;
  exec("ROLLBACK", ignored);
}

bool TidStore::is_marked(const std::string &tid, bool &marked, std::string &error) {
  Statement s;
  if (sqlite3_prepare_v2(db_, "SELECT 1 FROM tids WHERE tid = ?", -1, &s.stmt, nullptr) != SQLITE_OK ||
      sqlite3_bind_text(s.stmt, 1, tid.data(), static_cast<int>(tid.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    error = db_error(db_, "lookup");
    return false;
  }
  // A row means the TID is marked and no row means it is not; any other code is a failed read and
  // must not pass for "not marked".
  int rc = sqlite3_step(s.stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    error = db_error(db_, "lookup");
    return false;
  }
  marked = rc == SQLITE_ROW;
  return true;
}

// The primary key refuses a TID that is already there, so mark_locked looks it up first in the
// same transaction.
bool TidStore::insert_mark(const std::string &tid, std::string &error) {
  Statement s;
  if (sqlite3_prepare_v2(db_, "INSERT INTO tids (tid, executed_at) VALUES (?, ?)", -1, &s.stmt, nullptr) !=
          SQLITE_OK ||
      sqlite3_bind_text(s.stmt, 1, tid.data(), static_cast<int>(tid.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_bind_int64(s.stmt, 2, static_cast<sqlite3_int64>(now())) != SQLITE_OK ||
      sqlite3_step(s.stmt) != SQLITE_DONE) {
    error = db_error(db_, "marking TID " + tid);
    return false;
  }
  return true;
}

// Inside a transaction: TIDs past their retention go, then the oldest beyond
// the count bound.
bool TidStore::purge(std::string &error) {
  // With now 1000 and a retention of 300, marks before 700 go and one at 700 stays. With a highest
  // rowid of 100 and a bound of 10, rowids up to 90 go and at most 91 to 100 stay; gaps leave
  // fewer. In an empty table MAX is NULL, so nothing matches.
  Statement old, excess;
  if (sqlite3_prepare_v2(db_, "DELETE FROM tids WHERE executed_at < ?", -1, &old.stmt, nullptr) != SQLITE_OK ||
      sqlite3_bind_int64(old.stmt, 1, static_cast<sqlite3_int64>(now() - limits_.retention_s)) != SQLITE_OK ||
      sqlite3_step(old.stmt) != SQLITE_DONE ||
      sqlite3_prepare_v2(db_, "DELETE FROM tids WHERE rowid <= (SELECT MAX(rowid) FROM tids) - ?", -1,
                         &excess.stmt, nullptr) != SQLITE_OK ||
      sqlite3_bind_int64(excess.stmt, 1, static_cast<sqlite3_int64>(limits_.max_count)) != SQLITE_OK ||
      sqlite3_step(excess.stmt) != SQLITE_DONE) {
    error = db_error(db_, "dropping TIDs past their retention");
    return false;
  }
  return true;
}

// Called with the lock held.
TidStore::State TidStore::state_locked(const std::string &tid, std::string &error) {
  if (!db_) {
    error = NOT_OPEN;
    return State::Failed;
  }
  // Asked before the table: work that runs unlocked has its mark written first, so the table alone
  // would call it done while it still runs.
  if (in_flight_.count(tid)) return State::InFlight;
  bool marked = false;
  if (!is_marked(tid, marked, error)) return State::Failed;
  return marked ? State::Done : State::Unknown;
}

TidStore::State TidStore::state(const std::string &tid, std::string &error) {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_locked(tid, error);
}

// Check and insert share one lock, so two callers cannot both get Unknown. Unknown here means that
// the caller now owns the claim and must end it.
TidStore::State TidStore::claim(const std::string &tid, std::string &error) {
  std::lock_guard<std::mutex> lock(mutex_);
  State s = state_locked(tid, error);
  if (s == State::Unknown) in_flight_.insert(tid);
  return s;
}

void TidStore::release(const std::string &tid) {
  std::lock_guard<std::mutex> lock(mutex_);
  in_flight_.erase(tid);
}

TidStore::Result TidStore::mark_locked(const std::string &tid, const Work &work, std::string &error) {
  if (!db_) {
    error = NOT_OPEN;
    return Result::Failed;
  }
  if (!begin(error)) return Result::Failed;
  bool marked = false;
  if (!is_marked(tid, marked, error)) {
    rollback();
    return Result::Failed;
  }
  if (marked) {
    rollback();
    return Result::AlreadyExecuted;
  }
  // The order matters: work that fails leaves no mark, and purge comes last so that the new mark
  // counts towards the bound. An empty work only marks.
  if ((work && !work(db_, error)) || !insert_mark(tid, error) || !purge(error)) {
    rollback();
    return Result::Failed;
  }
  if (!exec("COMMIT", error)) {
    // A commit that fails can leave the transaction open, and the next BEGIN on this connection
    // would then fail.
    rollback();
    return Result::Failed;
  }
  return Result::Executed;
}

TidStore::Result TidStore::run_once(const std::string &tid, const Work &work, std::string &error, bool keeps_data) {
  if (keeps_data) {
    // Check, work and mark in one go: a resend meanwhile waits, then finds it done.
    std::lock_guard<std::mutex> lock(mutex_);
    // The TID may be claimed by a call that runs unlocked; its early mark would otherwise be
    // answered as AlreadyExecuted.
    if (in_flight_.count(tid)) return Result::InFlight;
    return mark_locked(tid, work, error);
  }
  switch (claim(tid, error)) {
    case State::Unknown: {
      // Marked before it runs, so that a store that cannot write refuses the
      // call before anything ran; the claim turns a resend away meanwhile.
      // A run that fails takes its mark back: a resend runs it again.
      Result marked;
      {
        // Held for the marking only, so that other calls can use the store while the work runs.
        std::lock_guard<std::mutex> lock(mutex_);
        marked = mark_locked(tid, nullptr, error);
      }
      // Another process sharing the file may have marked the TID since the claim, so
      // AlreadyExecuted can come back here too.
      if (marked != Result::Executed) {
        release(tid);
        return marked;
      }
      if (!work(nullptr, error)) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Erased directly because release would lock the mutex again. Claim and mark go under one
        // lock, so no other call on this store sees the mark without the claim.
        in_flight_.erase(tid);
        // A text of its own, so that the error from the work still reaches the caller.
        std::string why;
        if (!unmark_locked(tid, why)) log_line("TID " + tid + " failed but stays marked done: " + why);
        return Result::Failed;
      }
      release(tid);
      return Result::Executed;
    }
    case State::Done:
      return Result::AlreadyExecuted;
    case State::InFlight:
      return Result::InFlight;
    case State::Failed:
      break;
  }
  return Result::Failed;
}

bool TidStore::unmark_locked(const std::string &tid, std::string &error) {
  Statement s;
  if (!db_) {
    error = NOT_OPEN;
    return false;
  }
  // No transaction is open here, so the DELETE commits by itself. A mark that is already gone
  // counts as success.
  if (sqlite3_prepare_v2(db_, "DELETE FROM tids WHERE tid = ?", -1, &s.stmt, nullptr) != SQLITE_OK ||
      sqlite3_bind_text(s.stmt, 1, tid.data(), static_cast<int>(tid.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_step(s.stmt) != SQLITE_DONE) {
    error = db_error(db_, "unmarking TID " + tid);
    return false;
  }
  return true;
}

bool TidStore::transaction(const Work &work, std::string &error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) {
    error = NOT_OPEN;
    return false;
  }
  // Nothing to roll back yet: a BEGIN that fails opens no transaction.
  if (!begin(error)) return false;
  if (!work(db_, error)) {
    rollback();
    return false;
  }
  if (!exec("COMMIT", error)) {
    rollback();
    return false;
  }
  return true;
}

// Returns -1 on failure. Purging happens only on open and when marking, so the count can include
// TIDs past their retention, as well as marked ones whose work still runs.
std::int64_t TidStore::count(std::string &error) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s;
  if (!db_) {
    error = NOT_OPEN;
    return -1;
  }
  if (sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM tids", -1, &s.stmt, nullptr) != SQLITE_OK ||
      sqlite3_step(s.stmt) != SQLITE_ROW) {
    error = db_error(db_, "counting TIDs");
    return -1;
  }
  return sqlite3_column_int64(s.stmt, 0);
}

}  // namespace partner
