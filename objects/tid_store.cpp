// The TID table of a server program, through the program's PDO object. PDO's
// methods are called through the engine like a script calls them, so the
// module needs nothing of ext/pdo to build and loads without it.
//
// Table layout (one row per TID that was claimed and committed):
//   tid           VARCHAR(24) primary key
//   state         'executed' or 'confirmed' ('claimed' only inside the open
//                 transaction that runs the TID's calls)
//   claimed_at, executed_at, confirmed_at   Unix seconds (BIGINT)
#include "objects/tid_store.h"

#include <cstring>
#include <ctime>
#include <map>

#include "types/tid_defaults.h"

extern "C" {
#include "Zend/zend_exceptions.h"
#include "Zend/zend_interfaces.h"
}

namespace {

constexpr zend_long DEFAULT_RETENTION = types::tid_retention_s;
constexpr double DEFAULT_WAIT = 10.0;
// Confirmed TIDs past the retention are deleted at most this often.
constexpr std::time_t PURGE_EVERY = 600;

}  // namespace

struct tid_store {
  zval pdo;
  std::string table;
  bool postgres = false;
  zend_long retention = DEFAULT_RETENTION;
  double wait = DEFAULT_WAIT;
  std::time_t last_purge = 0;
  // The store's statements, prepared once: on PostgreSQL each prepare and
  // each statement's end is a round trip of its own.
  std::map<std::string, zval> statements;
  // PostgreSQL: the claim and the mark are prepared on the connection's
  // session (pg_prepare), so that their round trips run a kept plan.
  bool pg_prepared = false;
};

namespace {

bool valid_identifier(const std::string &name) {
  if (name.empty() || name.size() > 48) return false;  // room for an index name's suffix
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(name[i]);
    bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
    if (!letter && !(i > 0 && ch >= '0' && ch <= '9')) return false;
  }
  return true;
}

// The text of a pending exception, which is cleared: the store reports its
// failures as refusals of the call, not as the program's exceptions.
std::string take_exception() {
  zend_object *ex = EG(exception);
  if (ex == nullptr) return "";
  zval rv;
  zval *message = zend_read_property(zend_get_exception_base(ex), ex, "message", 7, 1, &rv);
  std::string text = Z_TYPE_P(message) == IS_STRING ? std::string(Z_STRVAL_P(message), Z_STRLEN_P(message)) : "";
  zend_clear_exception();
  return text.empty() ? std::string(ZSTR_VAL(ex->ce->name)) : text;
}

// $object->method(...args): true with the result in ret; false with the
// reason in error when PDO threw or answered false.
bool invoke(zval *object, const char *method, zval *ret, uint32_t argc, zval *argv, std::string &error) {
  zval name;
  ZVAL_STRING(&name, method);
  ZVAL_UNDEF(ret);
  zend_result called = call_user_function(nullptr, object, &name, ret, argc, argv);
  zval_ptr_dtor(&name);
  if (EG(exception) != nullptr) {
    error = take_exception();
    zval_ptr_dtor(ret);
    ZVAL_UNDEF(ret);
    return false;
  }
  if (called != SUCCESS || Z_TYPE_P(ret) == IS_FALSE || Z_TYPE_P(ret) == IS_UNDEF) {
    // The silent error mode: the reason stands in errorInfo().
    zval info, fname;
    ZVAL_STRING(&fname, "errorInfo");
    ZVAL_UNDEF(&info);
    call_user_function(nullptr, object, &fname, &info, 0, nullptr);
    zval_ptr_dtor(&fname);
    if (EG(exception) != nullptr) take_exception();
    zval *text = Z_TYPE(info) == IS_ARRAY ? zend_hash_index_find(Z_ARRVAL(info), 2) : nullptr;
    error = text != nullptr && Z_TYPE_P(text) == IS_STRING ? Z_STRVAL_P(text) : std::string(method) + "() failed";
    zval_ptr_dtor(&info);
    zval_ptr_dtor(ret);
    ZVAL_UNDEF(ret);
    return false;
  }
  return true;
}

bool pdo_simple(tid_store *s, const char *method, std::string &error) {
  zval ret;
  bool ok = invoke(&s->pdo, method, &ret, 0, nullptr, error);
  zval_ptr_dtor(&ret);
  return ok;
}

bool pdo_exec(tid_store *s, const std::string &sql, std::string &error) {
  zval ret, arg;
  ZVAL_STRINGL(&arg, sql.data(), sql.size());
  bool ok = invoke(&s->pdo, "exec", &ret, 1, &arg, error);
  zval_ptr_dtor(&arg);
  zval_ptr_dtor(&ret);
  return ok;
}

// One statement with its values bound; rows (when not null) gets the number
// of rows it changed, first the first column of its first row.
struct bound {
  bool is_int;
  zend_long number;
  const char *text;
};
void forget_statements(tid_store *s) {
  for (auto &entry : s->statements) zval_ptr_dtor(&entry.second);
  s->statements.clear();
  s->pg_prepared = false;  // prepared again, or found (pg_prepare)
}

// several: the statement is several statements in one round trip (PDO puts
// the values in itself and PostgreSQL gets it as one simple query; its rows
// and rowCount are the last statement's).
bool pdo_run(tid_store *s, const std::string &sql, std::initializer_list<bound> values, std::string &error,
             zend_long *rows = nullptr, std::string *first = nullptr, bool several = false) {
  zval arg;
  auto cached = s->statements.find(sql);
  if (cached == s->statements.end()) {
    zval prepared, args[2];
    ZVAL_STRINGL(&args[0], sql.data(), sql.size());
    array_init(&args[1]);
    if (several) add_index_bool(&args[1], 20, true);  // PDO::ATTR_EMULATE_PREPARES
    bool ok = invoke(&s->pdo, "prepare", &prepared, 2, args, error);
    zval_ptr_dtor(&args[0]);
    zval_ptr_dtor(&args[1]);
    if (!ok) return false;
    cached = s->statements.emplace(sql, prepared).first;
  }
  zval *stmt = &cached->second;
  bool ok;
  array_init(&arg);
  for (const bound &b : values) {
    if (b.is_int) add_next_index_long(&arg, b.number);
    else add_next_index_string(&arg, b.text);
  }
  zval ret;
  ok = invoke(stmt, "execute", &ret, 1, &arg, error);
  zval_ptr_dtor(&arg);
  zval_ptr_dtor(&ret);
  if (ok && rows != nullptr) {
    ok = invoke(stmt, "rowCount", &ret, 0, nullptr, error);
    *rows = ok ? zval_get_long(&ret) : 0;
    zval_ptr_dtor(&ret);
  }
  if (ok && first != nullptr) {
    ok = invoke(stmt, "fetchColumn", &ret, 0, nullptr, error);
    if (ok) {
      zend_string *text = zval_get_string(&ret);
      first->assign(ZSTR_VAL(text), ZSTR_LEN(text));
      zend_string_release(text);
    } else {
      first->clear();  // no row
      error.clear();
      ok = true;
    }
    zval_ptr_dtor(&ret);
  }
  // A statement left open would keep SQLite's read lock on the file, which
  // holds up the other programs' writes.
  std::string ignored;
  invoke(stmt, "closeCursor", &ret, 0, nullptr, ignored);
  zval_ptr_dtor(&ret);
  // After a failure the connection may be gone with its statements: the next
  // call prepares them anew.
  if (!ok) forget_statements(s);
  return ok;
}

bool in_transaction(tid_store *s) {
  zval ret;
  std::string error;
  bool ok = invoke(&s->pdo, "inTransaction", &ret, 0, nullptr, error);
  bool in = ok && zend_is_true(&ret);
  zval_ptr_dtor(&ret);
  return in;
}

zend_long now() { return static_cast<zend_long>(std::time(nullptr)); }

// Any number of programs may start at once against a new database. Each
// creates the table in a transaction of its own that first takes a lock only
// creators take: the first one makes the table, the others wait for it and
// then find it. (IF NOT EXISTS alone is not enough on PostgreSQL: two
// creators both miss the table and one fails on the catalogue's unique keys.)
bool create_table(tid_store *s, std::string &error) {
  const std::string &t = s->table;
  // Inside the program's own transaction the table is made in it, as it comes.
  const bool own = !in_transaction(s);
  // SQLite: BEGIN IMMEDIATE takes the file's write lock at once (waiting the
  // busy timeout for another creator); PostgreSQL: an advisory lock keyed by
  // the table's name, released with the transaction.
  bool ok = !own ? true
            : s->postgres ? pdo_exec(s, "BEGIN", error) &&
                              pdo_exec(s, "SELECT pg_advisory_xact_lock(hashtext('tolvex_tids_create'), hashtext('" +
                                              t + "'))", error)
                        : pdo_exec(s, "BEGIN IMMEDIATE", error);
  ok = ok &&
       pdo_exec(s,
                "CREATE TABLE IF NOT EXISTS " + t +
                    " (tid VARCHAR(24) NOT NULL PRIMARY KEY, state VARCHAR(10) NOT NULL,"
                    " claimed_at BIGINT NOT NULL, executed_at BIGINT, confirmed_at BIGINT)",
                error) &&
       pdo_exec(s, "CREATE INDEX IF NOT EXISTS " + t + "_confirmed ON " + t + " (confirmed_at)", error) &&
       (!own || pdo_exec(s, "COMMIT", error));
  if (!ok && own) {
    std::string ignored;
    pdo_exec(s, "ROLLBACK", ignored);
  }
  return ok;
}

}  // namespace

tid_store *tid_store_open(zval *pdo, const std::string &table, HashTable *options, std::string &error) {
  if (!valid_identifier(table)) {
    error = "the TID table's name must be an identifier of letters, digits and underscores (at most 48, not "
            "starting with a digit), not \"" + table.substr(0, 64) + "\"";
    return nullptr;
  }
  auto *s = new tid_store();
  ZVAL_COPY(&s->pdo, pdo);
  s->table = table;
  if (options != nullptr) {
    zend_string *key;
    zval *v;
    ZEND_HASH_FOREACH_STR_KEY_VAL(options, key, v) {
      if (key != nullptr && zend_string_equals_literal(key, "retention") && Z_TYPE_P(v) == IS_LONG && Z_LVAL_P(v) >= 0) {
        s->retention = Z_LVAL_P(v);
      } else if (key != nullptr && zend_string_equals_literal(key, "wait") &&
                 (Z_TYPE_P(v) == IS_LONG || Z_TYPE_P(v) == IS_DOUBLE) && zval_get_double(v) >= 0) {
        s->wait = zval_get_double(v);
      } else {
        error = "unknown or invalid TID store option " +
                (key != nullptr ? std::string(ZSTR_VAL(key)).substr(0, 40) : std::string("at a position")) +
                " (retention: seconds, an integer >= 0; wait: seconds >= 0)";
        tid_store_free(s);
        return nullptr;
      }
    }
    ZEND_HASH_FOREACH_END();
  }
  zval driver, attribute;
  ZVAL_LONG(&attribute, 16);  // PDO::ATTR_DRIVER_NAME
  if (!invoke(&s->pdo, "getAttribute", &driver, 1, &attribute, error)) {
    tid_store_free(s);
    return nullptr;
  }
  std::string name = Z_TYPE(driver) == IS_STRING ? Z_STRVAL(driver) : "";
  zval_ptr_dtor(&driver);
  if (name != "sqlite" && name != "pgsql") {
    error = "the TID store works with the sqlite and pgsql drivers of PDO, not \"" + name + "\"";
    tid_store_free(s);
    return nullptr;
  }
  s->postgres = name == "pgsql";
  if (!s->postgres) {
    // Processes of one machine share the file: a writer waits for another.
    std::string busy = std::to_string(static_cast<long long>(s->wait * 1000));
    if (!pdo_exec(s, "PRAGMA busy_timeout = " + busy, error)) {
      tid_store_free(s);
      return nullptr;
    }
  }
  if (!create_table(s, error)) {
    error = "cannot create the TID table " + table + ": " + error;
    tid_store_free(s);
    return nullptr;
  }
  return s;
}

void tid_store_free(tid_store *store) {
  if (store == nullptr) return;
  forget_statements(store);
  zval_ptr_dtor(&store->pdo);
  delete store;
}

void tid_store_gc(tid_store *store, zend_get_gc_buffer *buffer) {
  zend_get_gc_buffer_add_zval(buffer, &store->pdo);
  for (auto &entry : store->statements) zend_get_gc_buffer_add_zval(buffer, &entry.second);
}

namespace {

std::string lock_timeout_ms(const tid_store *s) { return std::to_string(static_cast<long long>(s->wait * 1000)); }

// How a claim that did not get the TID ends: the state a committed claim left
// is read, the transaction rolled back. On PostgreSQL the read goes after the
// rollback in its round trip, so that it sees what was committed while the
// claim waited.
tid_claim claim_refused_or_done(tid_store *s, const char *tid, bool ok, std::string &error, std::string &text) {
  std::string state;
  const std::string read = "SELECT state FROM " + s->table + " WHERE tid = ?";
  if (ok && s->postgres && in_transaction(s))
    ok = pdo_run(s, "ROLLBACK; " + read, {{false, 0, tid}}, error, nullptr, &state, true);
  else if (ok)
    ok = pdo_run(s, read, {{false, 0, tid}}, error, nullptr, &state);
  std::string ignored;
  if (in_transaction(s)) pdo_simple(s, "rollBack", ignored);
  if (ok && (state == "executed" || state == "confirmed")) return tid_claim::done;
  if (!ok) {
    bool busy = error.find("lock") != std::string::npos || error.find("55P03") != std::string::npos;
    text = busy ? "TID " + std::string(tid) + " is being executed by another server program"
                : "the TID store cannot claim TID " + std::string(tid) + ": " + error;
  } else {
    text = "TID " + std::string(tid) + " stands in the TID table as \"" + state +
           "\": its transaction was committed outside the server's TID store";
  }
  return tid_claim::refused;
}

std::string pg_statement(const tid_store *s, const char *kind) {
  return "tolvex_" + std::string(kind) + "_" + s->table;
}

// PostgreSQL plans a statement sent as text every time it arrives; the claim
// and the mark, which every TID runs, are prepared once on the session instead,
// under names of the store's own that hold the table's name (two stores of
// one table on a connection share them, stores of two tables keep theirs
// apart). A name that is taken already (42P05) is such a twin.
bool pg_prepare(tid_store *s, std::string &error) {
  if (s->pg_prepared) return true;
  const std::string &t = s->table;
  // The claim answers "claimed" when it got the TID, nothing when it is taken.
  // Its row is made only after the lock timeout is set for the transaction
  // ($3, milliseconds), so a wait for another program holding the TID is bounded.
  const std::string claim = "PREPARE " + pg_statement(s, "claim") + " (VARCHAR, BIGINT, TEXT) AS INSERT INTO " + t +
                            " (tid, state, claimed_at) SELECT $1, 'claimed', $2"
                            " WHERE set_config('lock_timeout', $3, true) IS NOT NULL"
                            " ON CONFLICT (tid) DO NOTHING RETURNING state";
  // A claim that is gone (the handler deleted its row) must not commit: the
  // mark's count is divided by, so that no row fails the statement.
  const std::string mark = "PREPARE " + pg_statement(s, "mark") + " (BIGINT, VARCHAR) AS WITH mark AS (UPDATE " + t +
                           " SET state = 'executed', executed_at = $1 WHERE tid = $2 AND state = 'claimed' RETURNING 1)"
                           " SELECT 1 / (SELECT COUNT(*) FROM mark)::int";
  for (const std::string *sql : {&claim, &mark}) {
    if (!pdo_exec(s, *sql, error) && error.find("42P05") == std::string::npos) return false;
    error.clear();
  }
  s->pg_prepared = true;
  return true;
}

// PostgreSQL: the transaction's start, its lock timeout and the claim go in
// one round trip of two statements, which answers "claimed" when this claim
// got the TID. A program holding the same TID makes the claim wait for its
// outcome; a TID taken is read with the rollback (done, or refused).
tid_claim claim_postgres(tid_store *s, const char *tid, std::string &text) {
  std::string error, state;
  bool ok = pg_prepare(s, error);
  if (!ok) {
    text = "the TID store cannot prepare its statements for TID " + std::string(tid) + ": " + error;
    return tid_claim::refused;
  }
  const std::string claim = "BEGIN; EXECUTE " + pg_statement(s, "claim") + " (?, ?, ?)";
  const std::string wait = lock_timeout_ms(s);
  auto run = [&] {
    return pdo_run(s, claim, {{false, 0, tid}, {true, now(), nullptr}, {false, 0, wait.c_str()}}, error, nullptr,
                   &state, true);
  };
  ok = run();
  if (!ok && error.find("26000") != std::string::npos) {
    // The session lost the statement (DEALLOCATE): prepared again, claimed again.
    tid_store_rollback(s);
    error.clear();
    ok = pg_prepare(s, error) && run();
  }
  if (ok && state == "claimed") return tid_claim::claimed;
  return claim_refused_or_done(s, tid, ok, error, text);
}

}  // namespace

tid_claim tid_store_claim(tid_store *s, const char *tid, std::string &text) {
  std::string error;
  if (in_transaction(s)) {
    text = "the TID store's PDO connection is already inside a transaction; TID " + std::string(tid) +
           " is not run";
    return tid_claim::refused;
  }
  if (s->postgres) return claim_postgres(s, tid, text);
  if (!pdo_simple(s, "beginTransaction", error)) {
    text = "cannot begin the TID store's transaction for TID " + std::string(tid) + ": " + error;
    return tid_claim::refused;
  }
  zend_long rows = 0;
  // A program that holds the same TID makes this wait for its outcome.
  bool ok = pdo_run(s,
                     "INSERT INTO " + s->table +
                         " (tid, state, claimed_at) VALUES (?, 'claimed', ?) ON CONFLICT (tid) DO NOTHING",
                     {{false, 0, tid}, {true, now(), nullptr}}, error, &rows);
  if (ok && rows == 1) return tid_claim::claimed;
  return claim_refused_or_done(s, tid, ok, error, text);
}

bool tid_store_commit(tid_store *s, const char *tid, std::string &text) {
  std::string error;
  if (!in_transaction(s)) {
    text = "the TID store's transaction for TID " + std::string(tid) +
           " was ended by the handler (its own commit or rollback on the store's PDO connection)";
    return false;
  }
  zend_long rows = 0;
  bool ok;
  if (s->postgres) {
    // The mark and the commit in one round trip; a failed mark (its claim
    // gone) ends the string before the COMMIT.
    ok = pdo_run(s, "EXECUTE " + pg_statement(s, "mark") + " (?, ?); COMMIT", {{true, now(), nullptr}, {false, 0, tid}},
                 error, nullptr, nullptr, true);
    if (!ok && error.find("division by zero") != std::string::npos) error = "its claim is gone";
    if (ok && !in_transaction(s)) return true;
    if (ok) error = "its commit did not end the transaction";
    ok = false;
  } else {
    ok = pdo_run(s, "UPDATE " + s->table + " SET state = 'executed', executed_at = ? WHERE tid = ? AND state = 'claimed'",
                 {{true, now(), nullptr}, {false, 0, tid}}, error, &rows);
    if (ok && rows != 1) {
      ok = false;
      error = "its claim is gone";
    }
  }
  if (ok && pdo_simple(s, "commit", error)) return true;
  std::string ignored;
  if (in_transaction(s)) pdo_simple(s, "rollBack", ignored);
  text = "the TID store cannot commit TID " + std::string(tid) + ": " + error;
  return false;
}

void tid_store_rollback(tid_store *s) {
  std::string ignored;
  if (in_transaction(s)) pdo_simple(s, "rollBack", ignored);
}

bool tid_store_confirm(tid_store *s, const char *tid, std::string &text) {
  std::string error;
  zend_long t = now();
  // A confirmation lost with a crash only keeps its TID longer, so on
  // PostgreSQL its commit need not wait for the disk: the statement turns
  // synchronous_commit off for its own transaction, in the same round trip.
  std::string sql = "UPDATE " + s->table + " SET state = 'confirmed', confirmed_at = ? WHERE tid = ?";
  if (s->postgres && !in_transaction(s))
    sql += " AND (SELECT set_config('synchronous_commit', 'off', true)) IS NOT NULL";
  // The purge, when it is due, goes first: whoever sees this TID confirmed
  // also sees the old ones gone.
  bool ok = true;
  if (t - s->last_purge >= PURGE_EVERY) {
    s->last_purge = t;
    ok = pdo_run(s, "DELETE FROM " + s->table + " WHERE state = 'confirmed' AND confirmed_at < ?",
                 {{true, t - s->retention, nullptr}}, error);
  }
  ok = ok && pdo_run(s, sql, {{true, t, nullptr}, {false, 0, tid}}, error);
  if (!ok) text = "the TID store cannot note the confirmation of TID " + std::string(tid) + ": " + error;
  return ok;
}
