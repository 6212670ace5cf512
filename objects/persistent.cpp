// Persistent connections: logged-on handles kept in the worker process for
// later requests with the same login. A handle is keyed by a keyed hash of
// the whole connect string (user and password included), so another login
// never gets it, and the pool never holds the login itself. A handle is used
// by one request at a time.
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include <unistd.h>

#include "objects/objects.h"
#include "objects/persistent.h"

extern "C" {
#include "ext/hash/php_hash.h"
#include "ext/hash/php_hash_sha.h"
#include "ext/random/php_random.h"
}

namespace {

struct pooled {
  unsigned char hash[32];
  RFC_HANDLE handle;
  bool in_use;
  pid_t owner;  // after a fork the child's copy of the pool names the parent's handles
  std::chrono::steady_clock::time_point released;  // when it was last handed back
};

bool here(const pooled &e) { return e.owner == tolvex_own_pid(); }

using login_key = std::array<unsigned char, 32>;

// The totals are kept for this many logins at most: a process that serves
// ever new logins counts the newest per request only.
constexpr std::size_t MAX_TOTALS = 1024;

struct Pool {
  std::mutex mutex;
  std::vector<pooled> entries;
  unsigned char key[32];  // per process: the hashes mean nothing outside it
  std::map<login_key, pool_totals> totals;  // of persistent Tolvex\Pool objects, by login
};

login_key key_of(const unsigned char hash[32]) {
  login_key k;
  std::memcpy(k.data(), hash, k.size());
  return k;
}

// The totals of a login, made when there is room; nullptr when there is none.
pool_totals *totals_of(Pool &p, const unsigned char hash[32]) {
  auto it = p.totals.find(key_of(hash));
  if (it != p.totals.end()) return &it->second;
  if (p.totals.size() >= MAX_TOTALS) return nullptr;
  return &p.totals[key_of(hash)];
}

Pool &pool() {
  static Pool p;
  return p;
}

void release(RFC_HANDLE handle) {
  Pool &p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  for (pooled &e : p.entries)
    if (e.handle == handle) {
      e.in_use = false;
      e.released = std::chrono::steady_clock::now();
    }
}

}  // namespace

void tolvex_persistent_startup() {
  Pool &p = pool();
  if (php_random_bytes_silent(p.key, sizeof p.key) != SUCCESS) {
    // Without the system's generator the key still differs per process and start.
    for (size_t i = 0; i < sizeof p.key; ++i) p.key[i] = static_cast<unsigned char>((getpid() * 131 + i * 7919) ^ time(nullptr));
  }
  tolvex_release_persistent = release;
}

void tolvex_persistent_shutdown() {
  Pool &p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  // Only this process's own: a close sent on an inherited socket ends the parent's session.
  for (pooled &e : p.entries)
    if (here(e)) RfcClose(e.handle);
  p.entries.clear();
  p.totals.clear();
  tolvex_release_persistent = nullptr;
}

long tolvex_persistent_count() {
  Pool &p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  return static_cast<long>(p.entries.size());
}

void tolvex_login_hash(const char *connect_string, size_t length, unsigned char out[32]) {
  Pool &p = pool();
  PHP_SHA256_CTX ctx;
  PHP_SHA256Init(&ctx);
  PHP_SHA256Update(&ctx, p.key, sizeof p.key);
  PHP_SHA256Update(&ctx, reinterpret_cast<const unsigned char *>(connect_string), length);
  PHP_SHA256Final(out, &ctx);
  ZEND_SECURE_ZERO(&ctx, sizeof ctx);
}

RFC_HANDLE tolvex_pool_take(const unsigned char hash[32], double *idle_seconds) {
  Pool &p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  // Handles inherited through a fork leave this process's pool unused and unclosed.
  for (size_t i = p.entries.size(); i-- > 0;)
    if (!here(p.entries[i])) p.entries.erase(p.entries.begin() + static_cast<long>(i));
  for (pooled &e : p.entries) {
    if (!e.in_use && std::memcmp(e.hash, hash, 32) == 0) {
      e.in_use = true;
      *idle_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - e.released).count();
      return e.handle;
    }
  }
  return RFC_HANDLE_NULL;
}

bool tolvex_pool_add(const unsigned char hash[32], RFC_HANDLE handle, long limit) {
  Pool &p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (static_cast<long>(p.entries.size()) >= limit) return false;
  pooled e;
  std::memcpy(e.hash, hash, 32);
  e.handle = handle;
  e.in_use = true;
  e.owner = tolvex_own_pid();
  e.released = std::chrono::steady_clock::now();
  p.entries.push_back(e);
  return true;
}

void tolvex_pool_forget(RFC_HANDLE handle) {
  Pool &p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  for (size_t i = 0; i < p.entries.size(); ++i) {
    if (p.entries[i].handle == handle) {
      p.entries.erase(p.entries.begin() + static_cast<long>(i));
      return;
    }
  }
}

pool_totals tolvex_pool_totals(const unsigned char hash[32]) {
  Pool &p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  auto it = p.totals.find(key_of(hash));
  return it == p.totals.end() ? pool_totals() : it->second;
}

void tolvex_pool_totals_add(const unsigned char hash[32], long calls, long failures, double waited) {
  Pool &p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  pool_totals *t = totals_of(p, hash);
  if (t == nullptr) return;
  t->calls += calls;
  t->failures += failures;
  t->waited += waited;
}

bool tolvex_pool_warn_once(const unsigned char hash[32]) {
  Pool &p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  pool_totals *t = totals_of(p, hash);
  if (t == nullptr || t->warned) return t == nullptr;
  t->warned = true;
  return true;
}
