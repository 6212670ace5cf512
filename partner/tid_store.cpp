#include "partner/tid_store.h"

#include <sqlite3.h>

#include <ctime>

#include "wire/types.h"

namespace partner {
namespace {

// Statements are finalised on every path.
struct Statement {
  sqlite3_stmt *stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

wire::Status failed(std::string text) { return wire::Status(wire::GROUP_SYSTEM_FAILURE, std::move(text)); }

wire::Status db_error(sqlite3 *db, const std::string &what) {
  return failed("TID store: " + what + ": " + sqlite3_errmsg(db));
}

const wire::Status NOT_OPEN = failed("TID store is not open");

}  // namespace

TidStore::~TidStore() { close(); }

void TidStore::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

wire::Status TidStore::open(const std::string &path) {
  close();
  std::lock_guard<std::mutex> lock(mutex_);
  std::string name = path.empty() ? ":memory:" : path;
  if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    wire::Status status = failed("cannot open TID store " + name + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory"));
    sqlite3_close(db_);
    db_ = nullptr;
    return status;
  }
  sqlite3_busy_timeout(db_, 10000);
  // Full sync: an executed TID must survive a power loss as well as a crash.
  wire::Status status = exec("PRAGMA synchronous=FULL");
  if (status.ok()) status = exec("CREATE TABLE IF NOT EXISTS tids (tid TEXT PRIMARY KEY, executed_at INTEGER NOT NULL)");
  if (!status.ok()) {
    sqlite3_close(db_);
    db_ = nullptr;
    return failed("cannot open TID store " + name + ": " + status.text());
  }
  return wire::Status();
}

wire::Status TidStore::exec(const char *sql) {
  char *message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return wire::Status();
  wire::Status status = failed(std::string("TID store: ") + (message ? message : sqlite3_errmsg(db_)));
  sqlite3_free(message);
  return status;
}

// IMMEDIATE takes the write lock at once, so two partners that share a file
// cannot both find a TID unexecuted and both run it.
wire::Status TidStore::begin() { return exec("BEGIN IMMEDIATE"); }

void TidStore::rollback() { exec("ROLLBACK"); }

wire::Status TidStore::is_marked(const std::string &tid, bool &marked) {
  Statement s;
  if (sqlite3_prepare_v2(db_, "SELECT 1 FROM tids WHERE tid = ?", -1, &s.stmt, nullptr) != SQLITE_OK ||
      sqlite3_bind_text(s.stmt, 1, tid.data(), static_cast<int>(tid.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    return db_error(db_, "lookup");
  }
  int rc = sqlite3_step(s.stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return db_error(db_, "lookup");
  marked = rc == SQLITE_ROW;
  return wire::Status();
}

TidStore::Result TidStore::run_once(const std::string &tid, const Work &work, wire::Status &failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) {
    failure = NOT_OPEN;
    return Result::Failed;
  }
  if (!(failure = begin()).ok()) return Result::Failed;
  bool marked = false;
  if (!(failure = is_marked(tid, marked)).ok()) {
    rollback();
    return Result::Failed;
  }
  if (marked) {
    rollback();
    return Result::AlreadyExecuted;
  }
  if (!(failure = work(db_)).ok()) {
    rollback();
    return Result::Failed;
  }
  Statement s;
  if (sqlite3_prepare_v2(db_, "INSERT INTO tids (tid, executed_at) VALUES (?, ?)", -1, &s.stmt, nullptr) !=
          SQLITE_OK ||
      sqlite3_bind_text(s.stmt, 1, tid.data(), static_cast<int>(tid.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_bind_int64(s.stmt, 2, static_cast<sqlite3_int64>(std::time(nullptr))) != SQLITE_OK ||
      sqlite3_step(s.stmt) != SQLITE_DONE) {
    failure = db_error(db_, "marking TID " + tid);
    rollback();
    return Result::Failed;
  }
  if (!(failure = exec("COMMIT")).ok()) {
    rollback();
    return Result::Failed;
  }
  return Result::Executed;
}

wire::Status TidStore::transaction(const Work &work) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return NOT_OPEN;
  wire::Status status = begin();
  if (!status.ok()) return status;
  if (!(status = work(db_)).ok() || !(status = exec("COMMIT")).ok()) rollback();
  return status;
}

TidStore::State TidStore::state(const std::string &tid, wire::Status &failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool marked = false;
  failure = db_ ? is_marked(tid, marked) : NOT_OPEN;
  if (!failure.ok()) return State::Unknown;
  return marked ? State::Executed : State::NotExecuted;
}

wire::Status TidStore::forget(const std::string &tid) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return NOT_OPEN;
  Statement s;
  if (sqlite3_prepare_v2(db_, "DELETE FROM tids WHERE tid = ?", -1, &s.stmt, nullptr) != SQLITE_OK ||
      sqlite3_bind_text(s.stmt, 1, tid.data(), static_cast<int>(tid.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_step(s.stmt) != SQLITE_DONE) {
    return db_error(db_, "forgetting TID " + tid);
  }
  return wire::Status();
}

}  // namespace partner
