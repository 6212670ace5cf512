// The users file: what a faulty entry is told, and the cheap hash for tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "partner/users.h"

namespace {

// Each object writes its content to the path on construction and removes the file on destruction.
// The process id in the name keeps parallel test processes apart, but two objects alive in one
// process would share the same file, so the tests hold one at a time.
struct UsersFile {
  std::string path = "/tmp/partner-users-test-" + std::to_string(::getpid()) + ".json";
  // The temporary stream is closed at the end of the statement, so the content is on disk before a
  // test loads it.
  explicit UsersFile(const std::string &content) { std::ofstream(path) << content; }
  ~UsersFile() { std::remove(path.c_str()); }
};

}  // namespace

TEST(Users, FaultyFilesNameTheFileTheEntryAndTheKey) {
  // One valid hash serves several cases, so that load gets past the hash check and fails on the
  // fault the case is about.
  const std::string good = partner::hash_password("pw", partner::HashCost::Min);
  ASSERT_FALSE(good.empty());
  struct Case {
    std::string content;
    std::string message;  // after "users file PATH"
  } cases[] = {
      {"{\"users\": [{\"user\": \"A\", \"client\": \"001\"}]}",
       ": entry 1 (user A) has no \"password_hash\" (make one with rfc-partner --hash-password)"},
      {"{\"users\": [{\"user\": \"A\", \"password_hash\": \"" + good + "\"}, {\"user\": \"B\", \"password_hash\": 7}]}",
       ": entry 2 (user B) has no \"password_hash\""},
      {"{\"users\": [{\"user\": \"A\", \"password_hash\": \"$argon2id$v=19$broken\"}]}",
       ": entry 1 (user A): \"password_hash\" is malformed"},
      {"{\"users\": [{\"client\": \"001\", \"password_hash\": \"" + good + "\"}]}", ": entry 1 has no \"user\""},
      {"{\"users\": [{\"user\": \"A\", \"client\": 1, \"password_hash\": \"" + good + "\"}]}",
       ": entry 1 (user A): \"client\" must be a non-empty string"},
      {"{\"users\": [\"A\"]}", ": entry 1 is not an object"},
      {"{\"people\": []}", ": needs a \"users\" list"},
      {"{\"users\": [", " is not valid JSON (at byte "},
  };
  for (const auto &c : cases) {
    UsersFile file(c.content);
    partner::Users users;
    wire::Status loaded = users.load(file.path);
    EXPECT_FALSE(loaded.ok()) << c.content;
    // rfind with position 0 can match only at the start, so this is a prefix test. That lets a
    // case stop early: the JSON case ends before the byte number, and others leave out the hint in
    // brackets.
    EXPECT_EQ(loaded.text().rfind("users file " + file.path + c.message, 0), 0u) << loaded.text();
  }
}

// The password holds a blank and a quote, yet needs no escaping in the file, since only its hash
// is written there. The lower-case name in the file also shows that load and check fold case
// alike.
TEST(Users, BothCostsMakeHashesThatVerify) {
  for (auto cost : {partner::HashCost::Min, partner::HashCost::Interactive}) {
    const std::string hash = partner::hash_password("s e\"cret", cost);
    UsersFile file("{\"users\": [{\"user\": \"tester\", \"client\": \"001\", \"password_hash\": \"" + hash + "\"}]}");
    partner::Users users;
    wire::Status loaded = users.load(file.path);
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    EXPECT_TRUE(users.check("TESTER", "001", "s e\"cret"));
    EXPECT_FALSE(users.check("TESTER", "001", "secret"));
    EXPECT_FALSE(users.check("TESTER", "002", "s e\"cret"));
  }
  // The two costs differ in the parameters they record.
  EXPECT_NE(partner::hash_password("x", partner::HashCost::Min).substr(0, 30),
            partner::hash_password("x", partner::HashCost::Interactive).substr(0, 30));
  // Left unset on purpose of the call: parse_hash_cost writes it only for a name it knows, so
  // after "cheap" it still holds Min.
  partner::HashCost cost;
  EXPECT_TRUE(partner::parse_hash_cost("min", cost));
  EXPECT_FALSE(partner::parse_hash_cost("cheap", cost));
}

TEST(Users, AFileOthersMayReadOrWriteIsLoadedWithAWarning) {
  const std::string entry =
      "{\"users\": [{\"user\": \"A\", \"password_hash\": \"" + partner::hash_password("pw", partner::HashCost::Min) +
      "\"}]}";
  // Only the bits for others count: 0640 lets the group read and gives no warning, while 0644 and
  // 0602 each set one bit for others.
  struct Case {
    mode_t mode;
    const char *warning;  // empty: none
  } cases[] = {{0600, ""}, {0640, ""}, {0644, "readable by other users"}, {0602, "writable by other users"}};
  for (const auto &c : cases) {
    UsersFile file(entry);
    // An explicit chmod is needed because the mode of a new file depends on the umask of whoever
    // runs the tests.
    ASSERT_EQ(::chmod(file.path.c_str(), c.mode), 0);
    partner::Users users;
    wire::Status loaded = users.load(file.path);
    ASSERT_TRUE(loaded.ok()) << loaded.text();
    if (*c.warning == '\0') {
      EXPECT_EQ(users.warning(), "") << std::oct << c.mode;
    } else {
      EXPECT_NE(users.warning().find(c.warning), std::string::npos) << users.warning();
      EXPECT_NE(users.warning().find("chmod 600 " + file.path), std::string::npos) << users.warning();
    }
  }
}

TEST(Users, ALogonStormVerifiesOnlyAFewHashesAtOnce) {
  // The default cost is used here, as slow verifications are likely to overlap and so put the
  // limit to the test.
  const std::string hash = partner::hash_password("pw");
  UsersFile file("{\"users\": [{\"user\": \"A\", \"client\": \"001\", \"password_hash\": \"" + hash + "\"}]}");
  partner::Users users;
  wire::Status loaded = users.load(file.path);
  ASSERT_TRUE(loaded.ok()) << loaded.text();
  std::vector<std::thread> storm;
  std::atomic<int> accepted{0};
  // i % 3 is 0 for i = 0, 3, 6 and 9, so 4 of the 12 threads send the wrong password and 8 are
  // accepted.
  for (int i = 0; i < 12; ++i)
    storm.emplace_back([&, i] { accepted += users.check("A", "001", i % 3 ? "pw" : "wrong") ? 1 : 0; });
  for (auto &t : storm) t.join();
  EXPECT_EQ(accepted, 8);
  // The upper bound must hold on every run. How many threads really overlap is up to the
  // scheduler, so the lower bound asks for no more than one.
  EXPECT_LE(users.peak_verifications(), partner::Users::CONCURRENT_VERIFICATIONS);
  EXPECT_GE(users.peak_verifications(), 1u);
}
