// The partner's users: name, client and a salted password hash per user.
//
// The file is JSON: {"users": [{"user": "DEVELOPER", "client": "001",
// "password_hash": "$argon2id$..."}]}. Hashes are made with hash_password()
// (the partner's --hash-password mode); clear passwords are never stored.
#ifndef TOLVEX_PARTNER_USERS_H
#define TOLVEX_PARTNER_USERS_H

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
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
  bool check(const std::string &name, const std::string &client, const std::string &password) const;
  bool exists(const std::string &name, const std::string &client) const;
  void add(User user) { users_.push_back(std::move(user)); }
  std::size_t size() const { return users_.size(); }
  // The most verifications that ever ran at once.
  std::size_t peak_verifications() const;

 private:
  std::vector<User> users_;
  std::string warning_;
  mutable std::mutex gate_mutex_;
  mutable std::condition_variable gate_free_;
  mutable std::size_t verifying_ = 0, peak_ = 0;
};

// How much a hash costs to make and to verify. Interactive is the default
// and the one to use for real users; min makes logons of test users cost
// microseconds instead of about 0.1 s, and guards nothing.
enum class HashCost { Min, Interactive };
bool parse_hash_cost(const std::string &name, HashCost &out);

// A salted, slow hash of a password, for the users file.
std::string hash_password(const std::string &password, HashCost cost = HashCost::Interactive);

}  // namespace partner

#endif
