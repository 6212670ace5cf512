// The partner's users: name, client and a salted password hash per user.
//
// The file is JSON: {"users": [{"user": "DEVELOPER", "client": "001",
// "password_hash": "$argon2id$..."}]}. Hashes are made with hash_password()
// (the partner's --hash-password mode); clear passwords are never stored.
#ifndef TOLVEX_PARTNER_USERS_H
#define TOLVEX_PARTNER_USERS_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "wire/status.h"

namespace partner {

struct User {
  std::string name;
  std::string client;
  std::string password_hash;
};

class Users {
 public:
  // A verification of a password hash takes 64 MiB and about 0.1 s: this
  // many run at once, and further logons wait for one to end, so that a
  // logon storm slows down instead of taking all memory.
  static constexpr std::size_t CONCURRENT_VERIFICATIONS = 4;

  // Logons that are answered at once, counted from when each starts until
  // it succeeds: per user (name and client, whether the user exists or
  // not) from one address, and per address whatever the user. Each logon
  // after them starts first_delay after the one before it, the delay doubled
  // for every further one, at most max_delay. A success of the user from
  // that address forgets its count there and the address's, and so does
  // forget_after without a logon. An address is given more:
  // many users may share one. Failures from one address never delay a logon
  // from another; CONCURRENT_VERIFICATIONS bounds them all together.
  struct Throttle {
    unsigned user_failures = 5;
    unsigned source_failures = 10;
    std::chrono::milliseconds first_delay{500};
    std::chrono::milliseconds max_delay{8000};
    std::chrono::seconds forget_after{900};
  };

  Users() = default;
  Users(const Users &) = delete;
  Users &operator=(const Users &) = delete;

  // Replaces the users by the file's; a failure names the file, the entry
  // and what is wrong, and keeps the users there were.
  wire::Status load(const std::string &path);
  // What load found that does not stop the partner (a file that other users
  // may read); empty when nothing.
  const std::string &warning() const { return warning_; }
  // True when the user exists in that client and the password matches.
  // An unknown user is verified against a hash of the file's highest cost,
  // so that the time of an answer does not tell who exists; a logon after
  // others of that user from that source, or from that source, waits first
  // (see Throttle).
  bool check(const std::string &name, const std::string &client, const std::string &password,
             const std::string &source = "") const;
  bool exists(const std::string &name, const std::string &client) const;
  void add(User user) { users_.push_back(std::move(user)); }
  std::size_t size() const { return users_.size(); }
  // The most verifications that ever ran at once.
  std::size_t peak_verifications() const;
  // How many logons were made to wait after failures in a row.
  std::uint64_t throttled() const { return throttled_.load(); }
  void set_throttle(const Throttle &throttle) { throttle_ = throttle; }
  // Ends every wait of a logon (the partner stops); those logons fail.
  void cancel() const;

 private:
  using Clock = std::chrono::steady_clock;
  // Logons under one key: failures since the last success (and when the
  // last attempt started), attempts verifying and waiting now, the latest
  // start given to a throttled one, and a count of successes that wakes
  // those waiting.
  struct Attempts {
    unsigned failures = 0, in_flight = 0, waiting = 0, generation = 0;
    Clock::time_point last, next_start;
  };
  struct Waiter {
    std::string user, source;
    bool granted = false;
  };
  // One logon on its way: who (upper case), from where, its key for the
  // verification slots, and its entries as that user from that address and
  // as that address.
  struct Logon {
    const std::string &user, &client, &from, &key;
    Attempts &pair, &source;
  };
  const User *find(const std::string &upper_name, const std::string &client) const;
  // Waits while the logon is throttled (see Throttle); false when the
  // partner stops meanwhile.
  bool wait_for_turn(std::unique_lock<std::mutex> &lock, Logon &logon) const;
  void log_throttled(const Logon &logon, std::chrono::milliseconds wait, unsigned failures, bool of_user) const;
  // The password against the user's hash, or the dummy hash for an unknown
  // user, in a verification slot; granted false when the partner stopped
  // before one was free.
  bool verify(std::unique_lock<std::mutex> &lock, const Logon &logon, const User *user,
              const std::string &password, bool &granted) const;
  // What the outcome of a verified logon does to its entries' counts.
  void settle(Logon &logon, bool ok, bool verified) const;
  // How long the attempt numbered attempts waits after the one before it.
  std::chrono::milliseconds delay_after(unsigned attempts, unsigned free_attempts) const;
  // The entry of key, its failures forgotten after forget_after; a full
  // table drops the entries forgotten already, then the oldest unused one.
  Attempts &attempts_of(std::unordered_map<std::string, Attempts> &table, const std::string &key,
                        Clock::time_point now) const;
  // Gives free verification slots to waiting logons, the user and then the
  // source with the fewest verifications running first: a flood of one user
  // or from one address does not keep the others waiting behind it.
  void grant() const;

  std::vector<User> users_;
  std::string dummy_hash_;  // what an unknown user's password is verified against
  std::string warning_;
  Throttle throttle_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable bool cancelled_ = false;
  mutable std::size_t verifying_ = 0, peak_ = 0;
  mutable std::map<std::string, std::size_t> verifying_by_user_, verifying_by_source_;
  mutable std::list<Waiter *> waiting_;
  mutable std::unordered_map<std::string, Attempts> pair_attempts_, source_attempts_;
  mutable std::atomic<std::uint64_t> throttled_{0};
};

// A user's name as the partner keeps and compares it: upper case.
std::string canonical_user_name(std::string name);

// How much a hash costs to make and to verify. Interactive is the default
// and the one to use for real users; min makes logons of test users cost
// microseconds instead of about 0.1 s, and guards nothing.
enum class HashCost { Min, Interactive };
bool parse_hash_cost(const std::string &name, HashCost &out);

// A salted, slow hash of a password, for the users file.
std::string hash_password(const std::string &password, HashCost cost = HashCost::Interactive);

}  // namespace partner

#endif
