// The partner's users: name, client and a salted password hash per user.
//
// The file is JSON: {"users": [{"user": "DEVELOPER", "client": "001",
// "password_hash": "$argon2id$..."}]}. Hashes are made with hash_password()
// (the partner's --hash-password mode); clear passwords are never stored.
#ifndef TOLVEX_PARTNER_USERS_H
#define TOLVEX_PARTNER_USERS_H

#include <string>
#include <vector>

namespace partner {

struct User {
  std::string name;
  std::string client;
  std::string password_hash;
};

class Users {
 public:
  bool load(const std::string &path, std::string &error);
  // True when the user exists in that client and the password matches.
  bool check(const std::string &name, const std::string &client, const std::string &password) const;
  bool exists(const std::string &name, const std::string &client) const;
  void add(User user) { users_.push_back(std::move(user)); }
  std::size_t size() const { return users_.size(); }

 private:
  std::vector<User> users_;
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
