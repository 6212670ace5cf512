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

// A hash of a random password at the cost of the most expensive hash in the
// file: an unknown user then takes at least as long as any known one, so
// the time of an answer does not tell who exists (cheap test users beside
// real ones included).
std::string make_dummy_hash(const std::vector<User> &users) {
  HashParameters chosen;
  bool any = false;
  auto work = [](const HashParameters &p) { return static_cast<long double>(p.opslimit) * p.memlimit; };
  for (const auto &u : users) {
    HashParameters p;
    if (parameters_of(u.password_hash, p) && (!any || work(chosen) < work(p))) {
      chosen = p;
      any = true;
    }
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

std::string canonical_user_name(std::string name) {
  for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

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
      if (other.name == canonical_user_name(name) && other.client == client) {
        return failed(entry + ": user " + canonical_user_name(name) + " in client " + client + " is listed twice");
      }
    users.push_back(User{canonical_user_name(name), client, hash});
  }
  std::string dummy = make_dummy_hash(users);
  if (dummy.empty()) return failed("users file " + path + ": no memory to verify its hashes");
  users_ = std::move(users);
  dummy_hash_ = std::move(dummy);
  return wire::Status::OK();
}

bool Users::exists(const std::string &name, const std::string &client) const {
  return find(canonical_user_name(name), client) != nullptr;
}

std::chrono::milliseconds Users::delay_after(unsigned attempts, unsigned free_attempts) const {
  if (attempts <= free_attempts) return std::chrono::milliseconds(0);
  auto wait = throttle_.first_delay;
  for (unsigned n = free_attempts + 1; n < attempts && wait < throttle_.max_delay; ++n) wait *= 2;
  return std::min(wait, throttle_.max_delay);
}

Users::Attempts &Users::attempts_of(std::unordered_map<std::string, Attempts> &table, const std::string &key,
                                    Clock::time_point now) const {
  // Entries that logons are using stay: those logons hold on to them.
  auto idle = [](const Attempts &a) { return a.in_flight == 0 && a.waiting == 0; };
  if (table.size() >= MAX_FAILURE_ENTRIES && !table.count(key)) {
    for (auto it = table.begin(); it != table.end();)
      it = idle(it->second) && now - it->second.last > throttle_.forget_after ? table.erase(it) : std::next(it);
    auto oldest = table.end();
    for (auto it = table.begin(); it != table.end(); ++it)
      if (idle(it->second) && (oldest == table.end() || it->second.last < oldest->second.last)) oldest = it;
    if (table.size() >= MAX_FAILURE_ENTRIES && oldest != table.end()) table.erase(oldest);
  }
  Attempts &a = table[key];
  if (a.failures > 0 && a.in_flight == 0 && now - a.last > throttle_.forget_after) a.failures = 0;
  return a;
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

const User *Users::find(const std::string &upper_name, const std::string &client) const {
  for (const auto &u : users_)
    if (u.name == upper_name && u.client == client) return &u;
  return nullptr;
}

bool Users::check(const std::string &name, const std::string &client, const std::string &password,
                  const std::string &source) const {
  const std::string n = canonical_user_name(name);
  const User *user = find(n, client);
  const std::string key = std::to_string(client.size()) + ":" + client + n;
  // The user from this address: failures from elsewhere never slow it down.
  std::unique_lock<std::mutex> lock(mutex_);
  if (cancelled_) return false;
  Logon logon{n, client, source, key, attempts_of(pair_attempts_, key + "@" + source, Clock::now()),
              attempts_of(source_attempts_, source, Clock::now())};
  if (!wait_for_turn(lock, logon)) return false;
  ++logon.pair.in_flight;
  ++logon.source.in_flight;
  logon.pair.last = logon.source.last = Clock::now();
  bool granted = false;
  const bool ok = verify(lock, logon, user, password, granted);
  --logon.pair.in_flight;
  --logon.source.in_flight;
  settle(logon, ok, granted);
  grant();
  return ok;
}

// An attempt counts from when it starts: those in flight take up the free
// ones as failures would. An attempt beyond them is given the next start
// after the one before it, however many arrive together; a success of the
// user there frees those waiting to try again at once.
bool Users::wait_for_turn(std::unique_lock<std::mutex> &lock, Logon &logon) const {
  Attempts &of_pair = logon.pair, &of_source = logon.source;
  bool logged = false;
  ++of_pair.waiting;
  ++of_source.waiting;
  for (bool first = true;; first = false) {
    const Clock::time_point now = Clock::now();
    // On arrival those waiting before it count too, so that a burst is
    // spaced as if sent one after the other; woken by a success, only the
    // attempts that run and have failed count, and those woken before it
    // are running already.
    unsigned pair_count = of_pair.failures + of_pair.in_flight, source_count = of_source.failures + of_source.in_flight;
    if (first) {
      pair_count += of_pair.waiting - 1;
      source_count += of_source.waiting - 1;
    }
    const auto pair_delay = delay_after(pair_count + 1, throttle_.user_failures);
    const auto source_delay = delay_after(source_count + 1, throttle_.source_failures);
    if (pair_delay.count() == 0 && source_delay.count() == 0) break;
    Clock::time_point start = now;
    if (pair_delay.count() > 0) start = std::max(start, std::max(now, of_pair.next_start) + pair_delay);
    if (source_delay.count() > 0) start = std::max(start, std::max(now, of_source.next_start) + source_delay);
    if (pair_delay.count() > 0) of_pair.next_start = start;
    if (source_delay.count() > 0) of_source.next_start = start;
    if (!logged) {
      const bool of_user = pair_delay >= source_delay;
      log_throttled(logon, std::chrono::duration_cast<std::chrono::milliseconds>(start - now),
                    of_user ? pair_count : source_count, of_user);
      logged = true;
    }
    // The wait of a throttled logon is spent here, holding no verification slot.
    const unsigned pair_generation = of_pair.generation, source_generation = of_source.generation;
    bool woken = changed_.wait_until(lock, start, [&] {
      return cancelled_ || of_pair.generation != pair_generation || of_source.generation != source_generation;
    });
    if (!woken || cancelled_) break;  // its start has come, or the partner stops
  }
  --of_pair.waiting;
  --of_source.waiting;
  return !cancelled_;
}

void Users::log_throttled(const Logon &logon, std::chrono::milliseconds wait, unsigned failures, bool of_user) const {
  ++throttled_;
  log_line("logon of user " + logon.user + " in client " + logon.client +
           (logon.from.empty() ? "" : " from " + logon.from) + " waits " + std::to_string(wait.count()) +
           " ms after " + std::to_string(failures) + " logons without success " +
           (of_user ? "of this user from this address" : "from this address"));
}

// Waits for a verification slot and verifies the password outside the lock;
// granted tells whether it ran (not when the partner stops first).
bool Users::verify(std::unique_lock<std::mutex> &lock, const Logon &logon, const User *user,
                   const std::string &password, bool &granted) const {
  Waiter me{logon.key, logon.from};
  waiting_.push_back(&me);
  grant();
  changed_.wait(lock, [&] { return me.granted || cancelled_; });
  granted = me.granted;
  if (!granted) {
    waiting_.remove(&me);
    return false;
  }
  lock.unlock();
  const std::string &hash = user ? user->password_hash : dummy_hash_;
  const bool ok = crypto_pwhash_str_verify(hash.c_str(), password.c_str(), password.size()) == 0 && user;
  lock.lock();
  --verifying_;
  if (--verifying_by_user_[logon.key] == 0) verifying_by_user_.erase(logon.key);
  if (--verifying_by_source_[logon.from] == 0) verifying_by_source_.erase(logon.from);
  return ok;
}

void Users::settle(Logon &logon, bool ok, bool verified) const {
  const Clock::time_point now = Clock::now();
  if (ok) {
    // The user is in: the failures of that user there and of that address
    // are forgotten, and the logons waiting there try again. An address that
    // a real user shares with a guesser is not held up for good; the
    // guesser's own logons stay throttled as that user from that address.
    logon.pair.failures = logon.source.failures = 0;
    logon.pair.next_start = logon.source.next_start = now;
    ++logon.pair.generation;
    ++logon.source.generation;
  } else if (verified) {
    ++logon.pair.failures;
    ++logon.source.failures;
    logon.pair.last = logon.source.last = now;
  }
}

std::size_t Users::peak_verifications() const {
  std::lock_guard<std::mutex> lock(mutex_);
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
