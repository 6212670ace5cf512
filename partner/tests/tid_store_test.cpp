// Transactional calls run exactly once, across restarts, and never half.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <list>
#include <memory>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <sqlite3.h>

#include "partner/application.h"
#include "partner/tid_store.h"
#include "wire/call_codec.h"

using namespace wire;

namespace {

// Runs transactional calls straight through Application and TidStore, without sockets, and checks
// what they leave in the database. A module's own row and the mark on its TID must stand or fall
// together. The tests therefore send work with log() or unit(), then compare the rows found by
// count() with the TID's state. restart() puts a new Application on the same file, so whatever is
// found after it came from disk. The plain TidStore tests use the store alone, with lambdas in
// place of modules.
class TidStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process ID and test name keep tests apart. A leftover file is removed, as its done TIDs
    // would stop calls from running.
    path_ = "/tmp/partner-tids-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    std::remove(path_.c_str());
    restart();
  }
  void TearDown() override {
    // Closes the database before its file goes. SQLite may keep a rollback journal beside it,
    // which is removed as well.
    app_.reset();
    std::remove(path_.c_str());
    std::remove((path_ + "-journal").c_str());
  }
  // A partner restart: the old instance is gone, a new one opens the same file.
  void restart() {
    // An assignment alone would construct the new instance while the old one still existed.
    app_.reset();
    app_ = std::make_unique<partner::Application>();
    wire::Status opened = app_->open("", path_);
    ASSERT_TRUE(opened.ok()) << opened.text();
  }

  CallResult log(const std::string &tid, const std::string &key, bool fail = false) {
    return std::move(app_->indirect_call(log_request(tid, key, fail)).result);
  }

  // A Z_TRFC_LOG call; its values stay in keep_ for the fixture's life.
  CallRequest log_request(const std::string &tid, const std::string &key, bool fail = false) {
    keep_.push_back(pad(key, 20));
    keep_.push_back(pad("some text", 40));
    keep_.push_back(std::string(1, fail ? 'X' : ' '));
    keep_.push_back(pad("000001first line", 48));
    auto it = keep_.end();
    // Walks back from the end, so the names come in the reverse order of the four push_back calls
    // above. A value added there needs its place here too.
    const std::string &line = *--it, &flag = *--it, &text = *--it, &k = *--it;
    CallRequest q;
    q.function = "Z_TRFC_LOG";
    q.tid = tid;
    q.imports = {Param{"I_KEY", TYPE_CHAR, 20, Bytes{k.data(), k.size()}},
                 Param{"I_TEXT", TYPE_CHAR, 40, Bytes{text.data(), text.size()}},
                 Param{"I_FAIL", TYPE_CHAR, 1, Bytes{flag.data(), flag.size()}}};
    q.tables = {Table{"T_LINES", 48, 1, Bytes{line.data(), line.size()}}};
    return q;
  }

  CallResult unit(const std::string &tid, std::vector<CallRequest> calls) {
    CallUnit u;
    u.tid = tid;
    u.calls = std::move(calls);
    // Each call carries the unit's TID as well, whatever it was built with.
    for (auto &q : u.calls) q.tid = tid;
    return std::move(app_->indirect_unit(u).result);
  }

  // Asks the partner itself how many rows a key has. It gives -1 when the answer holds no single
  // 4-byte number, which no expected count equals.
  std::int32_t count(const std::string &key) {
    std::string k = pad(key, 20);
    CallRequest q;
    q.function = "Z_TRFC_COUNT";
    q.imports = {Param{"I_KEY", TYPE_CHAR, 20, Bytes{k.data(), k.size()}}};
    // The value is empty because the request only names the export it wants back.
    q.exports = {Param{"E_COUNT", TYPE_INT, 4, Bytes{}}};
    partner::Reply reply = app_->call(q);
    EXPECT_EQ(reply.result.status, CallStatus::Ok) << reply.result.message;
    if (reply.result.exports.size() != 1 || reply.result.exports[0].value.size != 4) return -1;
    std::int32_t n;
    // Copied bytewise, since the data is a plain char pointer with no promise of alignment for an
    // integer.
    std::memcpy(&n, reply.result.exports[0].value.data, 4);
    return n;
  }

  // Fills with blanks up to n, and cuts a longer string down to n.
  static std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
  }

  std::string path_;
  std::unique_ptr<partner::Application> app_;
  // The requests point into these strings. A list leaves its elements in place as it grows, where
  // a vector would move them and break the pointers.
  std::list<std::string> keep_;
};

// A disk that is full for the store while it lives: no file of this process
// may grow past 4 KiB, so the store's journal and new pages cannot be
// written, as on a full disk (and whoever runs the tests, root too). The
// signal a write past the limit sends is ignored, so the write fails instead.
class FullDisk {
 public:
  FullDisk() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved_;
    full.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &full);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

}  // namespace

TEST_F(TidStoreTest, ATidExecutesOnceAcrossRestartsAndStaysDone) {
  const std::string tid = app_->create_tid();
  EXPECT_EQ(log(tid, "ONCE").status, CallStatus::Ok);
  EXPECT_EQ(log(tid, "ONCE").status, CallStatus::Ok);  // a retry after a lost answer
  // Both answers were Ok, so only the count tells that the module ran once.
  EXPECT_EQ(count("ONCE"), 1);

  // A confirmation changes nothing in the store: after a restart, and however
  // often it arrives, the TID is answered as done and not run again.
  restart();
  std::string error;
  EXPECT_EQ(app_->tid_store().state(tid, error), partner::TidStore::State::Done);
  EXPECT_EQ(log(tid, "ONCE").status, CallStatus::Ok);
  EXPECT_EQ(count("ONCE"), 1);
  EXPECT_EQ(app_->tid_store().state("NEVER-SEEN", error), partner::TidStore::State::Unknown);
}

TEST_F(TidStoreTest, AFailingExecutionLeavesNothingSoARetryRunsIt) {
  const std::string tid = app_->create_tid();
  // The flag makes the module fail after it has been called, so there is something to roll back.
  CallResult failed = log(tid, "ATOMIC", true);
  EXPECT_EQ(failed.status, CallStatus::SystemFailure);
  EXPECT_EQ(failed.key, "RFC_ERROR_SYSTEM_FAILURE");
  EXPECT_NE(failed.message.find("rolled back"), std::string::npos) << failed.message;
  // The module's own row went with the transaction, and the TID is not marked.
  EXPECT_EQ(count("ATOMIC"), 0);
  std::string error;
  EXPECT_EQ(app_->tid_store().state(tid, error), partner::TidStore::State::Unknown);

  restart();
  // The same TID, now without the flag: it has to run, since the failed attempt left no mark.
  EXPECT_EQ(log(tid, "ATOMIC").status, CallStatus::Ok);
  EXPECT_EQ(count("ATOMIC"), 1);
  EXPECT_EQ(app_->tid_store().state(tid, error), partner::TidStore::State::Done);
}

TEST_F(TidStoreTest, CallsThatCannotRunNeverMarkTheirTid) {
  struct Case {
    std::string tid, function;
  };
  // An empty TID, one of 25 characters where a created one has 24, and an unknown module. The
  // first two name a module that exists, so the TID alone is at fault.
  const std::vector<Case> cases = {
      {"", "RFC_PING"},
      {std::string(25, 'A'), "RFC_PING"},
      {"0123456789ABCDEF01234567", "Z_NOPE"},
  };
  for (const auto &c : cases) {
    CallRequest q;
    q.function = c.function;
    q.tid = c.tid;
    CallResult r = std::move(app_->indirect_call(q).result);
    EXPECT_EQ(r.status, CallStatus::SystemFailure) << c.tid;
    std::string error;
    EXPECT_EQ(app_->tid_store().state(c.tid, error), partner::TidStore::State::Unknown) << c.tid;
  }
  CallRequest ok;
  ok.function = "RFC_PING";
  // A single character is enough, so the refusals above are not about a TID being shorter than 24.
  ok.tid = "X";
  EXPECT_EQ(app_->indirect_call(ok).result.status, CallStatus::Ok);
  std::string error;
  EXPECT_EQ(app_->tid_store().state("X", error), partner::TidStore::State::Done);
}

TEST_F(TidStoreTest, TheSameTidFromManyConnectionsAtOnceExecutesOnce) {
  const std::string tid = app_->create_tid();
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes its own element and the vector never grows
  // under them.
  std::vector<CallStatus> status(8);
  // Each thread builds its own request: log() shares keep_, so it is not used here.
  const std::string key = pad("RACE", 20), text = pad("", 40);
  for (std::size_t i = 0; i < status.size(); ++i)
    threads.emplace_back([&, i] {
      CallRequest q;
      q.function = "Z_TRFC_LOG";
      q.tid = tid;
      q.imports = {Param{"I_KEY", TYPE_CHAR, 20, Bytes{key.data(), key.size()}},
                   Param{"I_TEXT", TYPE_CHAR, 40, Bytes{text.data(), text.size()}}};
      status[i] = app_->indirect_call(q).result.status;
    });
  for (auto &t : threads) t.join();
  // All eight must succeed, whichever of them ran the module; the count below shows that only one
  // did.
  for (auto s : status) EXPECT_EQ(s, CallStatus::Ok);
  EXPECT_EQ(count("RACE"), 1);
}

TEST_F(TidStoreTest, AUnitRunsItsCallsInOrderOnceForItsTid) {
  const std::string tid = app_->create_tid();
  // Builds fresh requests for every send, because unit() takes over the vector it is given.
  auto both = [&] { return std::vector<CallRequest>{log_request(tid, "FIRST"), log_request(tid, "SECOND")}; };
  EXPECT_EQ(unit(tid, both()).status, CallStatus::Ok);
  EXPECT_EQ(unit(tid, both()).status, CallStatus::Ok);  // resent after a lost answer
  restart();
  EXPECT_EQ(unit(tid, both()).status, CallStatus::Ok);  // and after a restart
  EXPECT_EQ(count("FIRST"), 1);
  EXPECT_EQ(count("SECOND"), 1);
  // Its calls ran in the order sent.
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string keys;
  // The keys are stored padded to 20 characters, so the callback cuts each at its first blank and
  // adds a semicolon.
  sqlite3_exec(
      db, ("SELECT key FROM executions WHERE tid = '" + tid + "' ORDER BY id").c_str(),
      [](void *out, int, char **values, char **) {
        *static_cast<std::string *>(out) += std::string(values[0]).substr(0, std::string(values[0]).find(' ')) + ";";
        // Anything but 0 would make sqlite3_exec stop after this row.
        return 0;
      },
      &keys, nullptr);
  sqlite3_close(db);
  // Exactly two entries, so the resends added none.
  EXPECT_EQ(keys, "FIRST;SECOND;");
  std::string error;
  EXPECT_EQ(app_->tid_store().state(tid, error), partner::TidStore::State::Done);
}

TEST_F(TidStoreTest, AUnitThatCannotCompleteLeavesNothingAndItsTidOpen) {
  CallRequest unknown;
  unknown.function = "Z_NOPE";
  CallRequest raises;
  raises.function = "Z_RAISE";
  // The request below points at this string, so it must live as long as the cases do.
  const std::string name = "NOT_FOUND", tid = "0123456789ABCDEF01234567";
  raises.imports = {Param{"I_EXCEPTION", TYPE_CHAR, 30, Bytes{name.data(), name.size()}}};
  struct Case {
    const char *what;
    std::vector<CallRequest> calls;
    CallStatus status;
    std::string message;  // the start of the answer's text
  };
  // The first two cases write a row and then fail in call 2, which tests the rollback. The last
  // two are refused up front, so no row is written at all.
  const std::vector<Case> cases = {
      // A write that a later call's failure rolls back.
      {"second fails", {log_request(tid, "UNDONE"), log_request(tid, "UNDONE", true)}, CallStatus::SystemFailure,
       "call 2 of 2 of the unit, Z_TRFC_LOG: I_FAIL is set"},
      {"second raises", {log_request(tid, "UNDONE"), raises}, CallStatus::Exception,
       "call 2 of 2 of the unit, Z_RAISE: raised on request"},
      // Checked before anything runs.
      {"unknown module", {log_request(tid, "UNDONE"), unknown}, CallStatus::SystemFailure,
       "call 2 of 2 of the unit, Z_NOPE: Function module \"Z_NOPE\" not found"},
      {"no calls", {}, CallStatus::SystemFailure, "a transactional unit needs at least one call"},
  };
  std::string error;
  for (const Case &c : cases) {
    // The cases share one TID, so a mark left by one would turn the next into a false success.
    CallResult r = unit(tid, c.calls);
    EXPECT_EQ(r.status, c.status) << c.what;
    // rfind with position 0 tries only the very start, so 0 means that the message begins with the
    // expected text.
    EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << c.what << ": " << r.message;
    EXPECT_EQ(count("UNDONE"), 0) << c.what;
    EXPECT_EQ(app_->tid_store().state(tid, error), partner::TidStore::State::Unknown) << c.what;
  }
  // The TID is still free: the unit sent again whole runs.
  EXPECT_EQ(unit(tid, {log_request(tid, "UNDONE"), log_request(tid, "UNDONE")}).status, CallStatus::Ok);
  // Both rows have the same key, so 2 means that each call of the unit ran.
  EXPECT_EQ(count("UNDONE"), 2);
}

TEST_F(TidStoreTest, NewTidsAreUniqueUpperCaseHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string tid = app_->create_tid();
    ASSERT_EQ(tid.size(), 24u);
    EXPECT_EQ(tid.find_first_not_of("0123456789ABCDEF"), std::string::npos) << tid;
    seen.insert(tid);
  }
  // The set drops duplicates, so its full size means that no TID came twice.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(TidStore, WorkThatFailsIsRolledBackAndAnUnusableFileIsReported) {
  partner::TidStore store;
  std::string error;
  ASSERT_TRUE(store.open("", error)) << error;
  // The contract for work: false means failure, with the reason in the string, which run_once
  // passes on to its caller.
  auto fails = [](sqlite3 *, std::string &e) {
    e = "module failed";
    return false;
  };
  EXPECT_EQ(store.run_once("T1", fails, error), partner::TidStore::Result::Failed);
  EXPECT_EQ(error, "module failed");
  EXPECT_EQ(store.state("T1", error), partner::TidStore::State::Unknown);
  auto works = [](sqlite3 *, std::string &) { return true; };
  // The same TID runs now, because the failure before it left no mark.
  EXPECT_EQ(store.run_once("T1", works, error), partner::TidStore::Result::Executed);
  EXPECT_EQ(store.run_once("T1", works, error), partner::TidStore::Result::AlreadyExecuted);

  partner::TidStore broken;
  EXPECT_FALSE(broken.open("/nonexistent-dir/tids.db", error));
  EXPECT_NE(error.find("/nonexistent-dir/tids.db"), std::string::npos) << error;
  // A store that could not be opened still answers, with Failed.
  EXPECT_EQ(broken.run_once("T1", works, error), partner::TidStore::Result::Failed);
}

TEST(TidStore, DoneTidsLeaveAfterTheirRetentionOrBeyondTheCountOldestFirst) {
  // The limits read this variable by reference, so the test moves time on by hand and needs no
  // waiting.
  std::int64_t clock = 1000000;
  auto works = [](sqlite3 *, std::string &) { return true; };
  std::string error;
  using State = partner::TidStore::State;
  using Result = partner::TidStore::Result;

  partner::TidStore::Limits by_count;
  by_count.max_count = 3;
  by_count.now = [&clock] { return clock; };
  partner::TidStore counted;
  ASSERT_TRUE(counted.open("", by_count, error)) << error;
  // With room for 3, marking T4 pushes out T1. The clock stands still for all four, so the time
  // alone cannot tell which is the oldest.
  for (const char *tid : {"T1", "T2", "T3", "T4"}) EXPECT_EQ(counted.run_once(tid, works, error), Result::Executed);
  EXPECT_EQ(counted.state("T1", error), State::Unknown);
  EXPECT_EQ(counted.state("T2", error), State::Done);
  EXPECT_EQ(counted.count(error), 3);

  partner::TidStore::Limits by_age;
  by_age.retention_s = 100;
  by_age.now = [&clock] { return clock; };
  const std::string path = "/tmp/partner-tids-retention-" + std::to_string(::getpid()) + ".db";
  std::remove(path.c_str());
  {
    // Lives in its own block, so the file is closed before it is opened again below.
    partner::TidStore store;
    ASSERT_TRUE(store.open(path, by_age, error)) << error;
    EXPECT_EQ(store.run_once("OLD", works, error), Result::Executed);
    // OLD was marked at 1000000 and it is now 1000100: an age of 100 does not exceed the retention
    // of 100.
    clock += 100;  // exactly the retention: still done, also at the next marking
    EXPECT_EQ(store.run_once("NEW", works, error), Result::Executed);
    EXPECT_EQ(store.state("OLD", error), State::Done);
    EXPECT_EQ(store.run_once("OLD", works, error), Result::AlreadyExecuted);
    clock += 1;
    // At 1000101 OLD is 101 seconds old and goes when NEWER is marked, while NEW is 1 second old
    // and stays. The AlreadyExecuted answer just before did not renew OLD's time.
    EXPECT_EQ(store.run_once("NEWER", works, error), Result::Executed);
    EXPECT_EQ(store.state("OLD", error), State::Unknown);
    EXPECT_EQ(store.state("NEW", error), State::Done);
  }
  // Opening drops what expired while no partner ran.
  clock += 1000;
  // The clock is at 1001101, so NEW is 1001 and NEWER 1000 seconds old, both past the retention.
  partner::TidStore reopened;
  ASSERT_TRUE(reopened.open(path, by_age, error)) << error;
  EXPECT_EQ(reopened.count(error), 0);
  std::remove(path.c_str());
}

TEST_F(TidStoreTest, ASlowModuleHoldsUpNoOtherTransactionalCall) {
  const std::string slow_tid = app_->create_tid();
  // Far longer than the test itself takes, so the sleep ends by cancel() and not by running out.
  std::int32_t seconds = 600;
  // Called from both threads. It builds its request from values that no longer change and stays
  // clear of keep_, which log() fills on the test's thread.
  auto sleep_call = [&] {
    CallRequest q;
    q.function = "Z_SLEEP";
    q.tid = slow_tid;
    q.imports = {Param{"I_SECONDS", TYPE_INT, 4, Bytes{reinterpret_cast<const char *>(&seconds), 4}}};
    return std::move(app_->indirect_call(q).result);
  };
  std::atomic<bool> slow_done{false};
  // Not atomic: the sleeper writes it, and the test reads it only after the join.
  CallResult slow;
  std::thread sleeper([&] {
    slow = sleep_call();
    slow_done = true;
  });
  // Once the sleeping call is in flight, a resend of its TID is turned away.
  std::string error;
  // Polls up to 1000 times, 10 ms apart, so it gives up after about 10 seconds.
  for (int i = 0; i < 1000 && app_->tid_store().state(slow_tid, error) != partner::TidStore::State::InFlight; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(app_->tid_store().state(slow_tid, error), partner::TidStore::State::InFlight);
  // Runs on the test's own thread, so the partner must refuse it at once; waiting for the first
  // call would block the test.
  CallResult resend = sleep_call();
  EXPECT_EQ(resend.status, CallStatus::SystemFailure);
  EXPECT_NE(resend.message.find("TID " + slow_tid + " is being executed now"), std::string::npos) << resend.message;
  // Meanwhile another TID runs, and is recorded, while the first still sleeps.
  const std::string tid = app_->create_tid();
  EXPECT_EQ(log(tid, "BESIDE").status, CallStatus::Ok);
  EXPECT_EQ(count("BESIDE"), 1);
  EXPECT_EQ(app_->tid_store().state(tid, error), partner::TidStore::State::Done);
  // Still false, so the other TID really ran beside the sleeping call and not after it.
  EXPECT_FALSE(slow_done);
  // Has to come before the join, which would otherwise wait out the 600 seconds.
  app_->cancel();
  sleeper.join();
  // Cut short, the sleeping call failed and its TID is free again.
  EXPECT_EQ(slow.status, CallStatus::SystemFailure);
  EXPECT_EQ(app_->tid_store().state(slow_tid, error), partner::TidStore::State::Unknown);
}

TEST_F(TidStoreTest, AStoreThatCannotWriteRefusesTheCallAndRunsNothing) {
  const std::string tid = app_->create_tid();
  {
    FullDisk full;
    CallResult refused = log(tid, "FULL");
    EXPECT_EQ(refused.status, CallStatus::SystemFailure) << refused.message;
  }
  // Nothing of the refused call was kept: sent again once the disk has room,
  // it runs once, and a further resend is answered as done.
  std::string error;
  EXPECT_EQ(app_->tid_store().state(tid, error), partner::TidStore::State::Unknown) << error;
  partner::Reply first = app_->indirect_call(log_request(tid, "FULL"));
  EXPECT_EQ(first.result.status, CallStatus::Ok) << first.result.message;
  EXPECT_FALSE(first.already_executed);
  partner::Reply again = app_->indirect_call(log_request(tid, "FULL"));
  EXPECT_EQ(again.result.status, CallStatus::Ok);
  EXPECT_TRUE(again.already_executed);
  EXPECT_EQ(count("FULL"), 1);
}

TEST_F(TidStoreTest, WorkWithoutDataRunsOnlyOnceItsTidIsMarked) {
  partner::TidStore &store = app_->tid_store();
  int runs = 0;
  auto counted = [&runs](sqlite3 *, std::string &) { return ++runs, true; };
  std::string error;
  {
    FullDisk full;
    EXPECT_EQ(store.run_once("NODATA", counted, error, false), partner::TidStore::Result::Failed);
  }
  EXPECT_EQ(runs, 0) << "ran although its TID could not be marked";
  EXPECT_EQ(store.state("NODATA", error), partner::TidStore::State::Unknown);

  // A run that fails takes its mark back, so a resend runs it again.
  auto fails = [&runs](sqlite3 *, std::string &e) { return ++runs, e = "module failed", false; };
  EXPECT_EQ(store.run_once("NODATA", fails, error, false), partner::TidStore::Result::Failed);
  EXPECT_EQ(store.state("NODATA", error), partner::TidStore::State::Unknown);
  EXPECT_EQ(store.run_once("NODATA", counted, error, false), partner::TidStore::Result::Executed);
  EXPECT_EQ(store.run_once("NODATA", counted, error, false), partner::TidStore::Result::AlreadyExecuted);
  EXPECT_EQ(runs, 2);
}
