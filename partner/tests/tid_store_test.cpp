// Transactional calls run exactly once, across restarts, and never half.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <list>
#include <memory>
#include <set>
#include <thread>

#include "partner/application.h"
#include "partner/tid_store.h"
#include "wire/call_codec.h"

using namespace wire;

namespace {

class TidStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = "/tmp/partner-tids-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    std::remove(path_.c_str());
    restart();
  }
  void TearDown() override {
    app_.reset();
    std::remove(path_.c_str());
    std::remove((path_ + "-journal").c_str());
  }
  // A partner restart: the old instance is gone, a new one opens the same file.
  void restart() {
    app_.reset();
    app_ = std::make_unique<partner::Application>();
    std::string error;
    ASSERT_TRUE(app_->open("", path_, error)) << error;
  }

  CallResult log(const std::string &tid, const std::string &key, bool fail = false) {
    keep_.push_back(pad(key, 20));
    keep_.push_back(pad("some text", 40));
    keep_.push_back(std::string(1, fail ? 'X' : ' '));
    keep_.push_back(pad("000001first line", 48));
    auto it = keep_.end();
    const std::string &line = *--it, &flag = *--it, &text = *--it, &k = *--it;
    CallRequest q;
    q.function = "Z_TRFC_LOG";
    q.tid = tid;
    q.imports = {Param{"I_KEY", TYPE_CHAR, 20, Bytes{k.data(), k.size()}},
                 Param{"I_TEXT", TYPE_CHAR, 40, Bytes{text.data(), text.size()}},
                 Param{"I_FAIL", TYPE_CHAR, 1, Bytes{flag.data(), flag.size()}}};
    q.tables = {Table{"T_LINES", 48, 1, Bytes{line.data(), line.size()}}};
    return std::move(app_->indirect_call(q).result);
  }

  std::int32_t count(const std::string &key) {
    std::string k = pad(key, 20);
    CallRequest q;
    q.function = "Z_TRFC_COUNT";
    q.imports = {Param{"I_KEY", TYPE_CHAR, 20, Bytes{k.data(), k.size()}}};
    q.exports = {Param{"E_COUNT", TYPE_INT, 4, Bytes{}}};
    partner::Reply reply = app_->call(q);
    EXPECT_EQ(reply.result.status, CallStatus::Ok) << reply.result.message;
    if (reply.result.exports.size() != 1 || reply.result.exports[0].value.size != 4) return -1;
    std::int32_t n;
    std::memcpy(&n, reply.result.exports[0].value.data, 4);
    return n;
  }

  static std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
  }

  std::string path_;
  std::unique_ptr<partner::Application> app_;
  std::list<std::string> keep_;
};

}  // namespace

TEST_F(TidStoreTest, ATidExecutesOnceAcrossRestartsUntilConfirmed) {
  const std::string tid = app_->create_tid();
  EXPECT_EQ(log(tid, "ONCE").status, CallStatus::Ok);
  EXPECT_EQ(log(tid, "ONCE").status, CallStatus::Ok);  // a retry after a lost answer
  EXPECT_EQ(count("ONCE"), 1);

  restart();
  EXPECT_EQ(log(tid, "ONCE").status, CallStatus::Ok);
  EXPECT_EQ(count("ONCE"), 1);

  // Confirmed, the TID is forgotten; confirming again or an unknown TID is fine.
  std::string error;
  EXPECT_TRUE(app_->confirm_tid(tid, error)) << error;
  EXPECT_FALSE(app_->tid_store().executed(tid, error));
  EXPECT_TRUE(app_->confirm_tid(tid, error)) << error;
  EXPECT_TRUE(app_->confirm_tid("NEVER-SEEN", error)) << error;
  restart();
  EXPECT_FALSE(app_->tid_store().executed(tid, error));
  EXPECT_EQ(log(tid, "ONCE").status, CallStatus::Ok);
  EXPECT_EQ(count("ONCE"), 2);
}

TEST_F(TidStoreTest, AFailingExecutionLeavesNothingSoARetryRunsIt) {
  const std::string tid = app_->create_tid();
  CallResult failed = log(tid, "ATOMIC", true);
  EXPECT_EQ(failed.status, CallStatus::SystemFailure);
  EXPECT_EQ(failed.key, "RFC_ERROR_SYSTEM_FAILURE");
  EXPECT_NE(failed.message.find("rolled back"), std::string::npos) << failed.message;
  // The module's own row went with the transaction, and the TID is not marked.
  EXPECT_EQ(count("ATOMIC"), 0);
  std::string error;
  EXPECT_FALSE(app_->tid_store().executed(tid, error));

  restart();
  EXPECT_EQ(log(tid, "ATOMIC").status, CallStatus::Ok);
  EXPECT_EQ(count("ATOMIC"), 1);
  EXPECT_TRUE(app_->tid_store().executed(tid, error));
}

TEST_F(TidStoreTest, CallsThatCannotRunNeverMarkTheirTid) {
  struct Case {
    std::string tid, function;
  };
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
    EXPECT_FALSE(app_->tid_store().executed(c.tid, error)) << c.tid;
  }
  CallRequest ok;
  ok.function = "RFC_PING";
  ok.tid = "X";
  EXPECT_EQ(app_->indirect_call(ok).result.status, CallStatus::Ok);
  std::string error;
  EXPECT_TRUE(app_->tid_store().executed("X", error));
}

TEST_F(TidStoreTest, TheSameTidFromManyConnectionsAtOnceExecutesOnce) {
  const std::string tid = app_->create_tid();
  std::vector<std::thread> threads;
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
  for (auto s : status) EXPECT_EQ(s, CallStatus::Ok);
  EXPECT_EQ(count("RACE"), 1);
}

TEST_F(TidStoreTest, NewTidsAreUniqueUpperCaseHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string tid = app_->create_tid();
    ASSERT_EQ(tid.size(), 24u);
    EXPECT_EQ(tid.find_first_not_of("0123456789ABCDEF"), std::string::npos) << tid;
    seen.insert(tid);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(TidStore, WorkThatFailsIsRolledBackAndAnUnusableFileIsReported) {
  partner::TidStore store;
  std::string error;
  ASSERT_TRUE(store.open("", error)) << error;
  auto fails = [](sqlite3 *, std::string &e) {
    e = "module failed";
    return false;
  };
  EXPECT_EQ(store.run_once("T1", fails, error), partner::TidStore::Result::Failed);
  EXPECT_EQ(error, "module failed");
  EXPECT_FALSE(store.executed("T1", error));
  auto works = [](sqlite3 *, std::string &) { return true; };
  EXPECT_EQ(store.run_once("T1", works, error), partner::TidStore::Result::Executed);
  EXPECT_EQ(store.run_once("T1", works, error), partner::TidStore::Result::AlreadyExecuted);

  partner::TidStore broken;
  EXPECT_FALSE(broken.open("/nonexistent-dir/tids.db", error));
  EXPECT_NE(error.find("/nonexistent-dir/tids.db"), std::string::npos) << error;
  EXPECT_EQ(broken.run_once("T1", works, error), partner::TidStore::Result::Failed);
}
