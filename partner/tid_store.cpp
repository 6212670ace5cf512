#include "partner/tid_store.h"

#include <sqlite3.h>

#include <ctime>

namespace partner {
namespace {

// Statements are finalised on every path.
struct Statement {
  sqlite3_stmt *stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

std::string db_error(sqlite3 *db, const std::string &what) { return "TID store: " + what + ": " + sqlite3_errmsg(db); }

}  // namespace

TidStore::~TidStore() { close(); }

void TidStore::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

bool TidStore::open(const std::string &path, std::string &error) {
  close();
  std::lock_guard<std::mutex> lock(mutex_);
  std::string name = path.empty() ? ":memory:" : path;
  if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    error = "cannot open TID store " + name + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  sqlite3_busy_timeout(db_, 10000);
  // Full sync: an executed TID must survive a power loss as well as a crash.
  if (!exec("PRAGMA synchronous=FULL", error) ||
      !exec("CREATE TABLE IF NOT EXISTS tids (tid TEXT PRIMARY KEY, executed_at INTEGER NOT NULL)", error)) {
    error = "cannot open TID store " + name + ": " + error;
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
// cannot both find a TID unexecuted and both run it.
bool TidStore::begin(std::string &error) { return exec("BEGIN IMMEDIATE", error); }

void TidStore::rollback() {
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
  int rc = sqlite3_step(s.stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    error = db_error(db_, "lookup");
    return false;
  }
  marked = rc == SQLITE_ROW;
  return true;
}

TidStore::Result TidStore::run_once(const std::string &tid, const Work &work, std::string &error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) {
    error = "TID store is not open";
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
  if (!work(db_, error)) {
    rollback();
    return Result::Failed;
  }
  Statement s;
  if (sqlite3_prepare_v2(db_, "INSERT INTO tids (tid, executed_at) VALUES (?, ?)", -1, &s.stmt, nullptr) !=
          SQLITE_OK ||
      sqlite3_bind_text(s.stmt, 1, tid.data(), static_cast<int>(tid.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_bind_int64(s.stmt, 2, static_cast<sqlite3_int64>(std::time(nullptr))) != SQLITE_OK ||
      sqlite3_step(s.stmt) != SQLITE_DONE) {
    error = db_error(db_, "marking TID " + tid);
    rollback();
    return Result::Failed;
  }
  if (!exec("COMMIT", error)) {
    rollback();
    return Result::Failed;
  }
  return Result::Executed;
}

bool TidStore::transaction(const Work &work, std::string &error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) {
    error = "TID store is not open";
    return false;
  }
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

bool TidStore::executed(const std::string &tid, std::string &error) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool marked = false;
  if (!db_) {
    error = "TID store is not open";
    return false;
  }
  return is_marked(tid, marked, error) && marked;
}

bool TidStore::forget(const std::string &tid, std::string &error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) {
    error = "TID store is not open";
    return false;
  }
  Statement s;
  if (sqlite3_prepare_v2(db_, "DELETE FROM tids WHERE tid = ?", -1, &s.stmt, nullptr) != SQLITE_OK ||
      sqlite3_bind_text(s.stmt, 1, tid.data(), static_cast<int>(tid.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_step(s.stmt) != SQLITE_DONE) {
    error = db_error(db_, "forgetting TID " + tid);
    return false;
  }
  return true;
}

}  // namespace partner
