#include "partner/users.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <tuple>

#include "partner/failure.h"
#include "partner/log.h"

namespace partner {
namespace {

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Failure tables beyond this many entries drop those forgotten already, then
// the oldest: names that do not exist cost memory only this far.
constexpr std::size_t MAX_FAILURE_ENTRIES = 100000;

// The algorithm and cost a hash was made with, as its text records them
// ("$argon2id$v=19$m=65536,t=2,p=1$..."); false when it records none.
struct HashParameters {
  int algorithm = crypto_pwhash_ALG_ARGON2ID13;
  unsigned long long opslimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
  std::size_t memlimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
  bool operator<(const HashParameters &o) const {
    return std::tie(algorithm, opslimit, memlimit) < std::tie(o.algorithm, o.opslimit, o.memlimit);
  }
};

bool parameters_of(const std::string &hash, HashParameters &out) {
  unsigned long long m = 0, t = 0;
  unsigned p = 0;
  std::size_t rest = 0;
  if (hash.rfind("$argon2id$", 0) == 0) {
    out.algorithm = crypto_pwhash_ALG_ARGON2ID13;
    rest = 10;
  } else if (hash.rfind("$argon2i$", 0) == 0) {
    out.algorithm = crypto_pwhash_ALG_ARGON2I13;
    rest = 9;
  } else {
    return false;
  }
  std::size_t params = hash.find("$m=", rest);
  if (params == std::string::npos || std::sscanf(hash.c_str() + params, "$m=%llu,t=%llu,p=%u", &m, &t, &p) != 3)
    return false;
  out.opslimit = t;
  out.memlimit = static_cast<std::size_t>(m) * 1024;
  return true;
}

// A hash of a random password at the cost most users' hashes have.
std::string make_dummy_hash(const std::vector<User> &users) {
  std::map<HashParameters, std::size_t> seen;
  for (const auto &u : users) {
    HashParameters p;
    if (parameters_of(u.password_hash, p)) ++seen[p];
  }
  HashParameters chosen;
  std::size_t most = 0;
  for (const auto &entry : seen)
    if (entry.second > most) {
      chosen = entry.first;
      most = entry.second;
    }
  unsigned char random[16];
  randombytes_buf(random, sizeof random);
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(hash, reinterpret_cast<const char *>(random), sizeof random, chosen.opslimit,
                            chosen.memlimit, chosen.algorithm) != 0)
    return "";
  return hash;
}

}  // namespace

wire::Status Users::load(const std::string &path) {
  std::ifstream in(path);
  if (!in) return failed("cannot read users file " + path);
  warning_.clear();
  struct stat st {};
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
  if (!doc.is_object() || !doc.contains("users") || !doc["users"].is_array()) {
    return failed(where + ": needs a \"users\" list");
  }
  std::vector<User> users;
  std::size_t number = 0;
  for (const auto &u : doc["users"]) {
    std::string entry = where + ": entry " + std::to_string(++number);
    if (!u.is_object()) return failed(entry + " is not an object");
    auto text = [&](const char *key, std::string &out) {
      if (!u.contains(key)) return false;
      if (!u[key].is_string()) return false;
      out = u[key].get<std::string>();
      return !out.empty();
    };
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
      return failed(entry + ": \"password_hash\" is malformed (make one with rfc-partner --hash-password)");
    }
    for (const auto &other : users)
      if (other.name == upper(name) && other.client == client) {
        return failed(entry + ": user " + upper(name) + " in client " + client + " is listed twice");
      }
    users.push_back(User{upper(name), client, hash});
  }
  std::string dummy = make_dummy_hash(users);
  if (dummy.empty()) return failed("users file " + path + ": no memory to verify its hashes");
  users_ = std::move(users);
  dummy_hash_ = std::move(dummy);
  return wire::Status::OK();
}

bool Users::exists(const std::string &name, const std::string &client) const {
  std::string n = upper(name);
  for (const auto &u : users_)
    if (u.name == n && u.client == client) return true;
  return false;
}

std::chrono::milliseconds Users::delay(const std::unordered_map<std::string, Failures> &table, const std::string &key,
                                       unsigned free_failures, Clock::time_point now) const {
  auto found = table.find(key);
  if (found == table.end() || found->second.count < free_failures) return std::chrono::milliseconds(0);
  if (now - found->second.last > throttle_.forget_after) return std::chrono::milliseconds(0);
  auto wait = throttle_.first_delay;
  for (unsigned n = free_failures; n < found->second.count && wait < throttle_.max_delay; ++n) wait *= 2;
  return std::min(wait, throttle_.max_delay);
}

void Users::note_failure(std::unordered_map<std::string, Failures> &table, const std::string &key,
                         Clock::time_point now) const {
  if (table.size() >= MAX_FAILURE_ENTRIES && !table.count(key)) {
    for (auto it = table.begin(); it != table.end();)
      it = now - it->second.last > throttle_.forget_after ? table.erase(it) : std::next(it);
    if (table.size() >= MAX_FAILURE_ENTRIES)
      table.erase(std::min_element(table.begin(), table.end(),
                                   [](const auto &a, const auto &b) { return a.second.last < b.second.last; }));
  }
  Failures &f = table[key];
  if (now - f.last > throttle_.forget_after) f.count = 0;
  ++f.count;
  f.last = now;
}

void Users::grant() const {
  auto running = [](const std::map<std::string, std::size_t> &m, const std::string &key) {
    auto found = m.find(key);
    return found == m.end() ? std::size_t(0) : found->second;
  };
  while (verifying_ < CONCURRENT_VERIFICATIONS && !waiting_.empty()) {
    auto next = waiting_.begin();
    std::pair<std::size_t, std::size_t> fewest{SIZE_MAX, SIZE_MAX};
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      std::pair<std::size_t, std::size_t> n{running(verifying_by_user_, (*it)->user),
                                            running(verifying_by_source_, (*it)->source)};
      if (n < fewest) {
        fewest = n;
        next = it;
      }
    }
    (*next)->granted = true;
    ++verifying_by_user_[(*next)->user];
    ++verifying_by_source_[(*next)->source];
    peak_ = std::max(peak_, ++verifying_);
    waiting_.erase(next);
  }
  changed_.notify_all();
}

void Users::cancel() const {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  changed_.notify_all();
}

bool Users::check(const std::string &name, const std::string &client, const std::string &password,
                  const std::string &source) const {
  const std::string n = upper(name);
  const User *user = nullptr;
  for (const auto &u : users_)
    if (u.name == n && u.client == client) user = &u;
  const std::string key = std::to_string(client.size()) + ":" + client + n;

  std::unique_lock<std::mutex> lock(mutex_);
  auto wait_for = [&](Clock::time_point now) {
    return std::max(delay(user_failures_, key, throttle_.user_failures, now),
                    delay(source_failures_, source, throttle_.source_failures, now));
  };
  changed_.wait(lock, [&] { return cancelled_ || !checking_users_.count(key) || wait_for(Clock::now()).count() == 0; });
  if (cancelled_) return false;
  ++checking_users_[key];
  auto done_checking = [&] {
    if (--checking_users_[key] == 0) checking_users_.erase(key);
    changed_.notify_all();
  };

  // The wait of a throttled logon is spent here, holding no verification slot.
  auto now = Clock::now();
  auto wait = wait_for(now);
  if (wait.count() > 0) {
    ++throttled_;
    auto by_user = delay(user_failures_, key, throttle_.user_failures, now);
    bool of_user = by_user == wait;
    log_line("logon of user " + n + " in client " + client + (source.empty() ? "" : " from " + source) + " waits " +
             std::to_string(wait.count()) + " ms after " +
             std::to_string(of_user ? user_failures_.at(key).count : source_failures_.at(source).count) +
             " failed logons in a row " + (of_user ? "of this user" : "from this address"));
    changed_.wait_until(lock, now + wait, [this] { return cancelled_; });
  }

  Waiter me{key, source};
  if (!cancelled_) {
    waiting_.push_back(&me);
    grant();
    changed_.wait(lock, [&] { return me.granted || cancelled_; });
    if (!me.granted) waiting_.remove(&me);
  }
  if (!me.granted) {
    done_checking();
    return false;
  }
  lock.unlock();
  const std::string &hash = user ? user->password_hash : dummy_hash_;
  bool ok = crypto_pwhash_str_verify(hash.c_str(), password.c_str(), password.size()) == 0 && user;
  lock.lock();

  --verifying_;
  if (--verifying_by_user_[key] == 0) verifying_by_user_.erase(key);
  if (--verifying_by_source_[source] == 0) verifying_by_source_.erase(source);
  now = Clock::now();
  if (ok) {
    user_failures_.erase(key);
    source_failures_.erase(source);
  } else {
    note_failure(user_failures_, key, now);
    note_failure(source_failures_, source, now);
  }
  done_checking();
  grant();
  return ok;
}

std::size_t Users::peak_verifications() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

bool parse_hash_cost(const std::string &name, HashCost &out) {
  if (name == "min") out = HashCost::Min;
  else if (name == "interactive") out = HashCost::Interactive;
  else return false;
  return true;
}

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
