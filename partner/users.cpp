/*
 * Loads users from a JSON file and checks logons against their libsodium password hashes. load
 * builds a new list and puts it in place only when each entry has passed, so a bad file changes no
 * user. check looks a user up by upper-cased name and exact client, then waits at a counting gate
 * before the costly verification. The gate's mutex guards the counters and not the list, so load
 * and add must not run while other threads check.
 */
#include "partner/users.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>

#include "partner/failure.h"

namespace partner {
namespace {

// The cast matters: toupper is undefined for negative values, which a plain char can hold for
// bytes above 127.
std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

wire::Status Users::load(const std::string &path) {
  std::ifstream in(path);
  if (!in) return failed("cannot read users file " + path);
  warning_.clear();
  struct stat st {};
  // Bits for the group are ignored. When others may both read and write, as with 0646, the text
  // says writable. If stat fails there is no warning and loading goes on.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IROTH | S_IWOTH)))
    warning_ = "users file " + path + " is " + ((st.st_mode & S_IWOTH) ? "writable" : "readable") +
               " by other users of this machine; its hashes can be attacked offline (chmod 600 " + path + ")";
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(in);
  } catch (const nlohmann::json::parse_error &e) {
    return failed("users file " + path + " is not valid JSON (at byte " + std::to_string(e.byte) + ")");
  }
  const std::string where = "users file " + path;
  // The order counts: indexing a document that is not an object would throw, and indexing a
  // missing key would insert it.
  if (!doc.is_object() || !doc.contains("users") || !doc["users"].is_array()) {
    return failed(where + ": needs a \"users\" list");
  }
  std::vector<User> users;
  std::size_t number = 0;
  for (const auto &u : doc["users"]) {
    std::string entry = where + ": entry " + std::to_string(++number);
    if (!u.is_object()) return failed(entry + " is not an object");
    // False covers a missing key, a value of another type and an empty string alike. contains has
    // to come first, since indexing a constant object needs the key to exist.
    auto text = [&](const char *key, std::string &out) {
      if (!u.contains(key)) return false;
      if (!u[key].is_string()) return false;
      out = u[key].get<std::string>();
      return !out.empty();
    };
    // A client left out means "000"; one that is present but wrong is an error and does not fall
    // back to it.
    std::string name, client = "000", hash;
    if (!text("user", name)) return failed(entry + " has no \"user\" (a non-empty string)");
    entry += " (user " + name + ")";
    if (u.contains("client") && !text("client", client)) {
      return failed(entry + ": \"client\" must be a non-empty string");
    }
    if (!text("password_hash", hash)) {
      return failed(entry + " has no \"password_hash\" (make one with rfc-partner --hash-password)");
    }
    // -1: not a hash that libsodium can verify at all.
    if (crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                       crypto_pwhash_MEMLIMIT_INTERACTIVE) == -1) {
      // Results other than -1 pass, so a hash made at another cost, such as min, is accepted
      // although libsodium would suggest a rehash.
      return failed(entry + ": \"password_hash\" is malformed (make one with rfc-partner --hash-password)");
    }
    // Names are compared in upper case: "dev" and "DEV" in client 001 clash, while the same name
    // in client 002 is another user. check stops at the first match, so a second entry would never
    // be used.
    for (const auto &other : users)
      if (other.name == upper(name) && other.client == client) {
        return failed(entry + ": user " + upper(name) + " in client " + client + " is listed twice");
      }
    users.push_back(User{upper(name), client, hash});
  }
  users_ = std::move(users);
  return wire::Status();
}

bool Users::exists(const std::string &name, const std::string &client) const {
  std::string n = upper(name);
  for (const auto &u : users_)
    if (u.name == n && u.client == client) return true;
  return false;
}

bool Users::check(const std::string &name, const std::string &client, const std::string &password) const {
  std::string n = upper(name);
  for (const auto &u : users_) {
    if (u.name != n || u.client != client) continue;
    std::unique_lock<std::mutex> lock(gate_mutex_);
    // The condition is tested again after each wake-up, as a wait can end without a notification
    // or another thread may have taken the slot.
    gate_free_.wait(lock, [this] { return verifying_ < CONCURRENT_VERIFICATIONS; });
    peak_ = std::max(peak_, ++verifying_);
    // The hash is computed without the lock; holding it would let only one verification run at a
    // time.
    lock.unlock();
    bool ok = crypto_pwhash_str_verify(u.password_hash.c_str(), password.c_str(), password.size()) == 0;
    lock.lock();
    --verifying_;
    // One slot came free, so waking one waiter is enough.
    gate_free_.notify_one();
    return ok;
  }
  return false;
}

std::size_t Users::peak_verifications() const {
  std::lock_guard<std::mutex> lock(gate_mutex_);
  return peak_;
}

// Names must match exactly, in lower case; for others out is left as it was.
bool parse_hash_cost(const std::string &name, HashCost &out) {
  if (name == "min") out = HashCost::Min;
  else if (name == "interactive") out = HashCost::Interactive;
  else return false;
  return true;
}

// The result carries its own salt and cost, so verifying needs nothing else, and hashing the same
// password twice gives different strings. An empty string means failure, which callers must test
// for. sodium_init returns 1 when it has run before, hence the test for below 0.
std::string hash_password(const std::string &password, HashCost cost) {
  char hash[crypto_pwhash_STRBYTES];
  const bool min = cost == HashCost::Min;
  if (sodium_init() < 0 ||
      crypto_pwhash_str(hash, password.c_str(), password.size(),
                        min ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        min ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return "";
  return hash;
}

}  // namespace partner
