// The users file: what a faulty entry is told, and the cheap hash for tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "partner/log.h"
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

namespace {

using Clock = std::chrono::steady_clock;

double seconds_of(const std::function<void()> &f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Users A and B in client 001, with hashes of the cost given.
struct TwoUsers {
  UsersFile file;
  partner::Users users;
  explicit TwoUsers(partner::HashCost cost)
      : file("{\"users\": [{\"user\": \"A\", \"client\": \"001\", \"password_hash\": \"" +
             partner::hash_password("pw-a", cost) + "\"}, {\"user\": \"B\", \"client\": \"001\", \"password_hash\": \"" +
             partner::hash_password("pw-b", cost) + "\"}]}") {
    wire::Status loaded = users.load(file.path);
    EXPECT_TRUE(loaded.ok()) << loaded.text();
  }
};

}  // namespace

TEST(Users, AnUnknownUserTakesAsLongAsTheMostExpensiveKnownOne) {
  // Cheap test users beside one at the default cost: the unknown user is
  // verified against a hash as costly as the costliest.
  std::string entries;
  for (const char *name : {"T1", "T2", "T3"})
    entries += "{\"user\": \"" + std::string(name) + "\", \"client\": \"001\", \"password_hash\": \"" +
               partner::hash_password("pw", partner::HashCost::Min) + "\"}, ";
  UsersFile file("{\"users\": [" + entries + "{\"user\": \"A\", \"client\": \"001\", \"password_hash\": \"" +
                 partner::hash_password("pw-a") + "\"}]}");
  partner::Users users;
  ASSERT_TRUE(users.load(file.path).ok());
  partner::Users::Throttle lenient;
  lenient.user_failures = lenient.source_failures = 1000;
  users.set_throttle(lenient);
  // Interleaved, so that a machine that slows down slows both.
  std::vector<double> known, unknown;
  for (int i = 0; i < 4; ++i) {
    known.push_back(seconds_of([&] { EXPECT_FALSE(users.check("A", "001", "wrong")); }));
    unknown.push_back(seconds_of([&] { EXPECT_FALSE(users.check("NOBODY" + std::to_string(i), "001", "wrong")); }));
  }
  std::sort(known.begin(), known.end());
  std::sort(unknown.begin(), unknown.end());
  double ratio = unknown[1] / known[1];
  EXPECT_GT(ratio, 0.5) << "known " << known[1] << " s, unknown " << unknown[1] << " s";
  EXPECT_LT(ratio, 2.0) << "known " << known[1] << " s, unknown " << unknown[1] << " s";
  std::printf("wrong password of the costly known user %.1f ms, of an unknown user %.1f ms\n", known[1] * 1000,
              unknown[1] * 1000);
}

TEST(Users, LogonsInARowOfAUserFromAnAddressWaitThereOnlyUntilASuccess) {
  TwoUsers two(partner::HashCost::Min);
  partner::Users::Throttle quick;
  quick.first_delay = std::chrono::milliseconds(300);
  quick.max_delay = std::chrono::milliseconds(600);
  two.users.set_throttle(quick);
  std::vector<std::string> lines;
  std::mutex lines_mutex;
  partner::set_log_sink([&](const std::string &line) {
    std::lock_guard<std::mutex> lock(lines_mutex);
    lines.push_back(line);
  });
  auto attempt = [&](const char *user, const char *password, const char *source, bool accepted) {
    return seconds_of([&] { EXPECT_EQ(two.users.check(user, "001", password, source), accepted) << user; });
  };

  double slowest_free = 0;
  for (int i = 0; i < 5; ++i) slowest_free = std::max(slowest_free, attempt("a", "wrong", "10.0.0.1", false));
  // The 6th waits the first delay, the 7th twice it, the 8th no more than the cap.
  double sixth = attempt("A", "wrong", "10.0.0.1", false);
  double seventh = attempt("A", "wrong", "10.0.0.1", false);
  EXPECT_GE(sixth, 0.3);
  EXPECT_LT(slowest_free, sixth / 2);
  EXPECT_GE(seventh, 0.6);
  std::printf("slowest of the first five failures %.1f ms, the 6th %.0f ms, the 7th %.0f ms\n", slowest_free * 1000,
              sixth * 1000, seventh * 1000);
  // The same user from another address, and another user, are not held up.
  EXPECT_LT(attempt("A", "pw-a", "10.0.0.2", true), sixth / 2);
  EXPECT_LT(attempt("B", "wrong", "10.0.0.9", false), sixth / 2);
  // The right password from the throttled address is accepted after the
  // wait, and the success resets the count there.
  EXPECT_GE(attempt("A", "pw-a", "10.0.0.1", true), 0.6);
  EXPECT_LT(attempt("A", "wrong", "10.0.0.1", false), sixth / 2);

  // Per address: names that exist or not, tried from one address, count together.
  for (int i = 0; i < 9; ++i) attempt(("SPRAY" + std::to_string(i)).c_str(), "wrong", "10.0.0.66", false);
  EXPECT_LT(attempt("SPRAY9", "wrong", "10.0.0.66", false), sixth / 2);  // the 10th is still free
  EXPECT_GE(attempt("SPRAY10", "wrong", "10.0.0.66", false), 0.3);
  EXPECT_LT(attempt("SPRAY11", "wrong", "10.0.0.67", false), sixth / 2);
  // A real user at that address waits too, once; its success frees the address.
  EXPECT_GE(attempt("B", "pw-b", "10.0.0.66", true), 0.3);
  EXPECT_LT(attempt("SPRAY12", "wrong", "10.0.0.66", false), sixth / 2);
  partner::set_log_sink(nullptr);

  auto logged = [&](const std::string &text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(logged("logon of user A in client 001 from 10.0.0.1 waits 300 ms after 5 logons without success of this "
                     "user from this address"));
  EXPECT_TRUE(logged("logon of user SPRAY10 in client 001 from 10.0.0.66 waits 300 ms after 10 logons without success "
                     "from this address"));
}

TEST(Users, GuessesSentAtOnceAreThrottledAsIfSentOneAfterTheOther) {
  TwoUsers two(partner::HashCost::Min);
  partner::Users::Throttle quick;
  quick.first_delay = std::chrono::milliseconds(50);
  quick.max_delay = std::chrono::milliseconds(100);
  two.users.set_throttle(quick);
  partner::set_log_sink([](const std::string &) {});
  // 20 wrong guesses at once: 5 are free, the 6th starts after 50 ms, the
  // 7th 100 ms after it, and so on; counted only after the check, they all
  // ran at once.
  constexpr int GUESSES = 20;
  std::vector<double> done(GUESSES);
  auto start = Clock::now();
  std::vector<std::thread> guesses;
  for (int i = 0; i < GUESSES; ++i)
    guesses.emplace_back([&, i] {
      EXPECT_FALSE(two.users.check("A", "001", "guess" + std::to_string(i), "10.0.0.7"));
      done[i] = std::chrono::duration<double>(Clock::now() - start).count();
    });
  for (auto &t : guesses) t.join();
  partner::set_log_sink(nullptr);
  std::sort(done.begin(), done.end());
  const double least = 0.05 + 0.1 * (GUESSES - 6);  // when the last may start
  EXPECT_GE(done.back(), least) << "the last of " << GUESSES << " guesses was answered after " << done.back() << " s";
  EXPECT_LT(done[4], 0.05) << "the five free guesses took " << done[4] << " s";
  // However the threads were scheduled, no two throttled ones started together.
  for (int i = 6; i < GUESSES; ++i) EXPECT_GE(done[i] - done[i - 1], 0.09) << i;
  std::printf("%d guesses at once: the 5th answered after %.1f ms, the last after %.2f s\n", GUESSES,
              done[4] * 1000, done.back());
}

TEST(Users, AGoodLogonOfAnotherUserStaysFastDuringAFloodOfBadOnes) {
  TwoUsers two(partner::HashCost::Interactive);
  std::vector<double> alone;
  for (int i = 0; i < 3; ++i) alone.push_back(seconds_of([&] { EXPECT_TRUE(two.users.check("B", "001", "pw-b", "10.0.0.1")); }));
  std::sort(alone.begin(), alone.end());

  std::atomic<bool> flooding{true};
  std::atomic<int> refused{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < 32; ++i)
    flood.emplace_back([&] {
      while (flooding) {
        EXPECT_FALSE(two.users.check("A", "001", "wrong", "10.0.0.2"));
        ++refused;
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the flood is queued
  int before = refused;
  double during = seconds_of([&] { EXPECT_TRUE(two.users.check("B", "001", "pw-b", "10.0.0.1")); });
  int behind = refused - before;
  flooding = false;
  two.users.cancel();  // ends the flood's waits
  for (auto &t : flood) t.join();
  // Counted, not timed, so that a loaded machine cannot decide it: behind a
  // shared queue the good logon waited for the 32 bad ones before it; now
  // only for those already verifying, and those that take the slots it
  // leaves while it verifies.
  EXPECT_LE(behind, 2 * static_cast<int>(partner::Users::CONCURRENT_VERIFICATIONS)) << during << " s";
  std::printf("good logon alone %.0f ms, during a flood of 32 bad ones %.0f ms, after %d of them\n", alone[1] * 1000,
              during * 1000, behind);
}
