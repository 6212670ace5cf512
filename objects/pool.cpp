// Tolvex\Pool: up to size connections with one login, opened when first
// needed, each carrying one call at a time; calls take a free one, open one,
// or wait for one to be free.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "module/login.h"
#include "objects/objects.h"
#include "objects/pending.h"
#include "objects/persistent.h"

extern "C" {
#include "Zend/zend_exceptions.h"
}

struct pool_obj {
  zval login;        // the login array, as the script gave it
  zval connections;  // array of Connection objects
  zend_long size;
  bool persistent;
  bool closed;
  pool_counters counters;
  double waited;  // seconds spent waiting for a free connection
  // A persistent pool's login, as the kept connections are keyed: its
  // counters go on from the requests before this one.
  bool hashed;
  unsigned char hash[32];
  call_stats retired;  // what connections it let go had counted
  zend_object std;
};

namespace {

zend_object_handlers pool_handlers;
using Clock = std::chrono::steady_clock;

inline pool_obj *pool_from(zend_object *o) { return tolvex_record<pool_obj>(o); }

zend_object *pool_create(zend_class_entry *ce) {
  pool_obj *p = tolvex_record_new<pool_obj>(ce, pool_handlers);
  ZVAL_UNDEF(&p->login);
  array_init(&p->connections);
  tolvex_stats_reset(p->retired);
  return &p->std;
}

void forget_counters(pool_obj *p) {
  zval *v;
  ZEND_HASH_FOREACH_VAL(Z_ARRVAL(p->connections), v) { tolvex_flight_forget_counters(connection_from(Z_OBJ_P(v))); }
  ZEND_HASH_FOREACH_END();
}

// A persistent pool's counters go into the process's totals of its login.
void hand_over_counters(pool_obj *p) {
  if (!p->hashed) return;
  tolvex_pool_totals_add(p->hash, p->counters.calls, p->counters.failures, p->waited);
  p->counters = pool_counters();
  p->waited = 0;
}

void pool_free(zend_object *object) {
  pool_obj *p = pool_from(object);
  hand_over_counters(p);
  ZEND_SECURE_ZERO(p->hash, sizeof p->hash);
  // Calls still in flight outlive the pool: they stop counting in it.
  if (Z_TYPE(p->connections) == IS_ARRAY) forget_counters(p);
  zval_ptr_dtor(&p->connections);
  zval_ptr_dtor(&p->login);
  tolvex_stats_free(p->retired);
  zend_object_std_dtor(object);
}

HashTable *pool_gc(zend_object *object, zval **table, int *n) {
  pool_obj *p = pool_from(object);
  *table = &p->login;
  *n = 2;
  return zend_std_get_properties(object);
}

// The object behind $this, or nullptr with an Error thrown when it has no login.
pool_obj *this_pool(zend_execute_data *execute_data) {
  pool_obj *p = pool_from(Z_OBJ_P(ZEND_THIS));
  return tolvex_require_state(Z_OBJ_P(ZEND_THIS), Z_TYPE(p->login) == IS_ARRAY) ? p : nullptr;
}

bool init_pool(pool_obj *p, zval *login, zend_long size, bool persistent) {
  if (size < 1 || size > 1024) {
    zend_argument_value_error(2, "must be between 1 and 1024");
    return false;
  }
  ZVAL_COPY(&p->login, login);
  p->size = size;
  p->persistent = persistent;
  if (persistent) {
    // A login that cannot be written is refused by the first call that opens.
    size_t length = 0;
    std::string refusal;
    char *connect_string = tolvex_connect_string(Z_ARRVAL_P(login), &length, &refusal);
    if (connect_string != nullptr) {
      tolvex_login_hash(connect_string, std::strlen(connect_string), p->hash);
      p->hashed = true;
      ZEND_SECURE_ZERO(connect_string, length);
      efree(connect_string);
    }
  }
  return true;
}

// A connection of a persistent pool that the process could not keep logs on
// afresh in every request: said once per login and process.
void warn_not_kept(pool_obj *p) {
  if (!p->hashed || !tolvex_pool_warn_once(p->hash)) return;
  php_error_docref(nullptr, E_WARNING, "%s",
                   ("a connection of this persistent pool of " + std::to_string(p->size) +
                    " is not kept for later requests, since the process keeps tolvex.max_persistent (" +
                    std::to_string(TOLVEX_G(max_persistent)) +
                    ") connections already: the pool's connections beyond the limit log on afresh in every request")
                       .c_str());
}

bool usable(connection_obj *c) { return c->res != nullptr && c->res->ptr != nullptr; }

// A connection inherited through a fork belongs to the process that opened it.
bool foreign(connection_obj *c) { return usable(c) && !tolvex_handle_here(static_cast<handle_rec *>(c->res->ptr)); }

// A connection the pool lets go of: its counts stay with the pool.
void drop(pool_obj *p, HashTable *list, zend_ulong index, connection_obj *c) {
  tolvex_stats_add(p->retired, c->stats);
  tolvex_connection_close(c);
  zend_hash_index_del(list, index);
}

// An idle connection that still answers, into out (a new reference); on the
// way, connections inherited through a fork or found gone (closed, or ended
// by their partner) are dropped (dropped says so) and the busy ones gathered.
bool take_idle(pool_obj *p, zval *out, std::vector<connection_obj *> &busy, bool &dropped) {
  HashTable *list = Z_ARRVAL(p->connections);
  zend_ulong index;
  zval *v;
  ZEND_HASH_FOREACH_NUM_KEY_VAL(list, index, v) {
    connection_obj *c = connection_from(Z_OBJ_P(v));
    if (foreign(c)) {
      drop(p, list, index, c);
      dropped = true;
    } else if (tolvex_connection_busy(c)) {
      busy.push_back(c);
    } else if (!usable(c) || tolvex_connection_ended(c)) {
      drop(p, list, index, c);
      dropped = true;
    } else {
      ZVAL_COPY(out, v);
      return true;
    }
  }
  ZEND_HASH_FOREACH_END();
  return false;
}

// Renumbers the connections, so that new ones append after the kept ones.
void renumber(pool_obj *p) {
  HashTable *list = Z_ARRVAL(p->connections);
  zval kept, *v;
  array_init_size(&kept, zend_hash_num_elements(list));
  ZEND_HASH_FOREACH_VAL(list, v) {
    Z_ADDREF_P(v);
    add_next_index_zval(&kept, v);
  }
  ZEND_HASH_FOREACH_END();
  zval_ptr_dtor(&p->connections);
  ZVAL_COPY_VALUE(&p->connections, &kept);
}

// A new connection of the pool, into out (a new reference); false with an
// exception thrown.
bool open_one(pool_obj *p, zval *out) {
  zval fresh;
  object_init_ex(&fresh, tolvex_ce_connection);
  if (!tolvex_connection_open(connection_from(Z_OBJ(fresh)), Z_ARRVAL(p->login), p->persistent)) {
    zval_ptr_dtor(&fresh);
    return false;
  }
  if (p->persistent && !connection_from(Z_OBJ(fresh))->persistent) warn_not_kept(p);
  zend_hash_next_index_insert(Z_ARRVAL(p->connections), &fresh);
  ZVAL_COPY(out, &fresh);
  return true;
}

// A free connection of the pool into out (a new reference): an idle one that
// still answers, a new one while there is room, or the first one freed by a
// call that ends. false with an exception thrown.
bool take(pool_obj *p, zval *out) {
  if (p->closed) {
    tolvex_throw(types::failure::invalid_handle, "The pool is closed");
    return false;
  }
  for (;;) {
    std::vector<connection_obj *> busy;
    bool dropped = false;
    if (take_idle(p, out, busy, dropped)) return true;
    if (dropped) renumber(p);
    if (static_cast<zend_long>(zend_hash_num_elements(Z_ARRVAL(p->connections))) < p->size) return open_one(p, out);
    // Every connection carries a call: the first answer frees one.
    auto started = Clock::now();
    tolvex_wait_connections(busy, -1);
    p->waited += std::chrono::duration<double>(Clock::now() - started).count();
  }
}

// Sends a call on a free connection; out is a new PendingCall.
bool send_call(pool_obj *p, zend_string *function, HashTable *parameters, HashTable *options, zval *out) {
  zval connection;
  if (!take(p, &connection)) return false;
  bool ok = tolvex_call_async(&connection, function, parameters, options, &p->counters, out);
  zval_ptr_dtor(&connection);
  return ok;
}

// Checks every parameter set's values against the module's interface, on a
// free connection of the pool, before any call is sent: false with the first
// refused set's ValueException thrown (naming the set), and nothing sent.
bool check_sets(pool_obj *p, zend_string *function, HashTable *sets, HashTable *options, const call_options &checked) {
  if (zend_hash_num_elements(sets) == 0) return true;
  cal_fce *own = nullptr, *fce = nullptr;
  zval connection;
  ZVAL_UNDEF(&connection);
  if (checked.definition != nullptr) {
    meta_ptr meta = tolvex_meta_from_definition(ZSTR_VAL(function), ZSTR_LEN(function), checked.definition);
    if (meta == nullptr) return false;
    if ((own = tolvex_fce_from_meta(*meta)) == nullptr) {
      tolvex_throw(types::failure::invalid_argument, meta->name + ": " + __cal_get_message());
      return false;
    }
    fce = own;
  } else {
    if (!take(p, &connection)) return false;
    fce = tolvex_connection_descriptor(connection_from(Z_OBJ(connection)), function);
  }
  bool ok = fce != nullptr;
  zend_string *key;
  zend_ulong index;
  zval *v;
  ZEND_HASH_FOREACH_KEY_VAL(sets, index, key, v) {
    if (!ok) break;
    ZVAL_DEREF(v);
    call_options o;
    if (tolvex_prepare_call(fce, Z_ARRVAL_P(v), options, o)) continue;
    ok = false;
    zend_object *ex = EG(exception);
    if (ex != nullptr && instanceof_function(ex->ce, zend_ce_exception)) {
      zval rv;
      zend_string *message = zval_get_string(zend_read_property(zend_ce_exception, ex, "message", 7, 1, &rv));
      std::string named = "parameter set " + (key ? std::string(ZSTR_VAL(key), ZSTR_LEN(key)) : std::to_string(index)) +
                          " (nothing was sent): " + ZSTR_VAL(message);
      zend_string_release(message);
      zend_update_property_stringl(zend_ce_exception, ex, "message", 7, named.data(), named.size());
    }
  }
  ZEND_HASH_FOREACH_END();
  if (own != nullptr) __cal_fce_free(own);
  else if (fce != nullptr) __cal_refresh_interfaces(fce, CAL_KIND_ANY);  // none of the checked values stays
  zval_ptr_dtor(&connection);
  return ok;
}

// The options of one call: those of call() or map() without the pool's own
// ('collect', 'retry'); false with a ValueException for a 'retry' that is
// not a count of attempts.
bool split_options(const char *function, HashTable *options, bool &collect, zend_long &retries, zval *own) {
  collect = false;
  retries = 0;
  ZVAL_UNDEF(own);
  if (options == nullptr) return true;
  zval *c = zend_hash_str_find(options, "collect", sizeof "collect" - 1);
  zval *r = zend_hash_str_find(options, "retry", sizeof "retry" - 1);
  if (c == nullptr && r == nullptr) return true;
  if (c != nullptr) collect = zend_is_true(c);
  if (r != nullptr) {
    ZVAL_DEREF(r);
    if (Z_TYPE_P(r) != IS_LONG || Z_LVAL_P(r) < 0 || Z_LVAL_P(r) > 10) {
      tolvex_throw(types::failure::invalid_argument,
                   std::string(function) + ": the option 'retry' is a number of attempts after the first, 0 to 10");
      return false;
    }
    retries = Z_LVAL_P(r);
  }
  ZVAL_ARR(own, zend_array_dup(options));
  zend_hash_str_del(Z_ARRVAL_P(own), "collect", sizeof "collect" - 1);
  zend_hash_str_del(Z_ARRVAL_P(own), "retry", sizeof "retry" - 1);
  return true;
}

// Whether an outcome is a failure that another attempt may not meet: the
// call was not sent (its kind says so), so sending it again runs it once.
bool retryable(const zval *outcome) {
  if (Z_TYPE_P(outcome) != IS_OBJECT || !instanceof_function(Z_OBJCE_P(outcome), tolvex_ce_exception)) return false;
  zval rv;
  zval *kind = zend_read_property(tolvex_ce_exception, Z_OBJ_P(outcome), "kind", 4, 1, &rv);
  if (kind == nullptr || Z_TYPE_P(kind) != IS_STRING) return false;
  const types::failure_kind *row = types::failure_by_name(Z_STRVAL_P(kind));
  return row != nullptr && types::retry_may_help(*row);
}

// A short back-off before attempt n (1, 2, ...): 50 ms, doubled, at most 1 s.
void back_off(zend_long attempt) {
  long ms = 50L << (attempt - 1 < 5 ? attempt - 1 : 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms < 1000 ? ms : 1000));
}

// The exception thrown just now, taken as an outcome.
void take_thrown(zval *out) {
  zend_object *thrown = EG(exception);
  GC_ADDREF(thrown);
  zend_clear_exception();
  ZVAL_OBJ(out, thrown);
}

}  // namespace

void tolvex_pool_init(zend_class_entry *ce) {
  ce->create_object = pool_create;
  tolvex_object_handlers(pool_handlers, XtOffsetOf(pool_obj, std), pool_free, pool_gc);
  static_assert(XtOffsetOf(pool_obj, connections) == XtOffsetOf(pool_obj, login) + sizeof(zval),
                "the gc hook walks two zvals in a row");
}

ZEND_METHOD(Tolvex_Pool, __construct) {
  zval *login;
  zend_long size = 8;
  ZEND_PARSE_PARAMETERS_START(1, 2)
    Z_PARAM_ARRAY(login)
    Z_PARAM_OPTIONAL
    Z_PARAM_LONG(size)
  ZEND_PARSE_PARAMETERS_END();
  pool_obj *p = pool_from(Z_OBJ_P(ZEND_THIS));
  if (Z_TYPE(p->login) != IS_UNDEF) {
    zend_throw_error(nullptr, "Tolvex\\Pool is already made");
    RETURN_THROWS();
  }
  if (!init_pool(p, login, size, false)) RETURN_THROWS();
}

ZEND_METHOD(Tolvex_Pool, persistent) {
  zval *login;
  zend_long size = 8;
  ZEND_PARSE_PARAMETERS_START(1, 2)
    Z_PARAM_ARRAY(login)
    Z_PARAM_OPTIONAL
    Z_PARAM_LONG(size)
  ZEND_PARSE_PARAMETERS_END();
  object_init_ex(return_value, tolvex_ce_pool);
  if (!init_pool(pool_from(Z_OBJ_P(return_value)), login, size, true)) {
    zval_ptr_dtor(return_value);
    ZVAL_NULL(return_value);
    RETURN_THROWS();
  }
}

ZEND_METHOD(Tolvex_Pool, call) {
  zend_string *function;
  HashTable *parameters = nullptr, *options = nullptr;
  ZEND_PARSE_PARAMETERS_START(1, 3)
    Z_PARAM_STR(function)
    Z_PARAM_OPTIONAL
    Z_PARAM_ARRAY_HT(parameters)
    Z_PARAM_ARRAY_HT(options)
  ZEND_PARSE_PARAMETERS_END();
  pool_obj *p = this_pool(execute_data);
  if (p == nullptr) RETURN_THROWS();
  bool collect;
  zend_long retries;
  zval own_options;
  if (!split_options(ZSTR_VAL(function), options, collect, retries, &own_options)) RETURN_THROWS();
  HashTable *each = Z_TYPE(own_options) == IS_ARRAY ? Z_ARRVAL(own_options) : options;
  for (zend_long attempt = 0;; ++attempt) {
    if (attempt > 0) back_off(attempt);
    zval pending;
    bool ok = send_call(p, function, parameters, each, &pending);
    if (ok) {
      tolvex_pending_wait({&pending}, true, -1);
      ok = tolvex_pending_deliver(&pending, return_value);
      zval_ptr_dtor(&pending);
    }
    if (ok) break;
    zval thrown;
    take_thrown(&thrown);
    if (attempt >= retries || !retryable(&thrown)) {
      zend_throw_exception_object(&thrown);
      break;
    }
    zval_ptr_dtor(&thrown);
    if (Z_TYPE_P(return_value) != IS_UNDEF) zval_ptr_dtor(return_value);
    ZVAL_NULL(return_value);
  }
  zval_ptr_dtor(&own_options);
}

ZEND_METHOD(Tolvex_Pool, callAsync) {
  zend_string *function;
  HashTable *parameters = nullptr, *options = nullptr;
  ZEND_PARSE_PARAMETERS_START(1, 3)
    Z_PARAM_STR(function)
    Z_PARAM_OPTIONAL
    Z_PARAM_ARRAY_HT(parameters)
    Z_PARAM_ARRAY_HT(options)
  ZEND_PARSE_PARAMETERS_END();
  pool_obj *p = this_pool(execute_data);
  if (p == nullptr || !send_call(p, function, parameters, options, return_value)) RETURN_THROWS();
}

namespace {

// One map(): an outcome per parameter set, in the sets' order (a PendingCall
// while in flight, then its result or its exception), with at most
// concurrency calls in flight at once.
class map_run {
 public:
  map_run(pool_obj *p, zend_string *function, HashTable *options, zend_long concurrency, uint32_t sets)
      : p_(p), function_(function), options_(options), concurrency_(concurrency) {
    slots_.reserve(sets);
  }

  // Sends a call for every set, and waits until each has ended.
  void send_all(HashTable *sets) {
    zend_string *key;
    zend_ulong index;
    zval *v;
    ZEND_HASH_FOREACH_KEY_VAL(sets, index, key, v) {
      ZVAL_DEREF(v);
      slots_.push_back({key, index, v, {}});
      send(slots_.size() - 1);
    }
    ZEND_HASH_FOREACH_END();
    while (!flying_.empty()) wait_for(true);
  }

  // Calls that were not sent, for a reason another attempt may not meet, go
  // again, up to retries times.
  void retry(zend_long retries) {
    for (zend_long attempt = 1; attempt <= retries; ++attempt) {
      bool again = false;
      for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (!retryable(&slots_[i].outcome)) continue;
        if (!again) back_off(attempt);
        again = true;
        send(i);
      }
      if (!again) break;
      while (!flying_.empty()) wait_for(true);
    }
  }

  // The outcomes into out, keyed as the sets were. Without collect, the
  // first failure in the sets' order is thrown instead (false).
  bool deliver(bool collect, zval *out) {
    array_init_size(out, static_cast<uint32_t>(slots_.size()));
    zval *first_error = nullptr;
    for (slot &s : slots_) {
      if (first_error == nullptr && !collect && Z_TYPE(s.outcome) == IS_OBJECT) first_error = &s.outcome;
      if (s.key) zend_hash_update(Z_ARRVAL_P(out), s.key, &s.outcome);
      else zend_hash_index_update(Z_ARRVAL_P(out), s.index, &s.outcome);
    }
    if (first_error == nullptr) return true;
    zval thrown;
    ZVAL_COPY(&thrown, first_error);
    zval_ptr_dtor(out);
    ZVAL_UNDEF(out);
    zend_throw_exception_object(&thrown);
    return false;
  }

 private:
  struct slot {
    zend_string *key;
    zend_ulong index;
    zval *parameters;
    zval outcome;
  };

  // Sends slot i's call once there is room; a call that cannot be sent has
  // its exception for an outcome.
  void send(std::size_t i) {
    while (static_cast<zend_long>(flying_.size()) >= concurrency_) wait_for(false);
    zval *outcome = &slots_[i].outcome;
    zval_ptr_dtor(outcome);
    if (send_call(p_, function_, Z_ARRVAL_P(slots_[i].parameters), options_, outcome)) flying_.push_back(i);
    else take_thrown(outcome);
  }

  // Waits for the first call in flight to end (all: for every one), and
  // takes the outcomes of those that have.
  void wait_for(bool all) {
    std::vector<zval *> list;
    for (std::size_t i : flying_) list.push_back(&slots_[i].outcome);
    tolvex_pending_wait(list, all, -1);
    for (std::size_t i = 0; i < flying_.size();) {
      zval *outcome = &slots_[flying_[i]].outcome;
      if (!tolvex_pending_done(outcome)) {
        ++i;
        continue;
      }
      zval done;
      ZVAL_UNDEF(&done);
      if (!tolvex_pending_deliver(outcome, &done)) take_thrown(&done);
      zval_ptr_dtor(outcome);
      ZVAL_COPY_VALUE(outcome, &done);
      flying_.erase(flying_.begin() + static_cast<long>(i));
    }
  }

  pool_obj *p_;
  zend_string *function_;
  HashTable *options_;
  zend_long concurrency_;
  std::vector<slot> slots_;
  std::vector<std::size_t> flying_;  // the slots whose call is in flight
};

// map()'s concurrency and sets, as its signature asks; false with the error thrown.
bool map_arguments_fit(HashTable *sets, zend_long concurrency) {
  if (concurrency < 1) {
    zend_argument_value_error(3, "must be at least 1");
    return false;
  }
  zval *v;
  ZEND_HASH_FOREACH_VAL(sets, v) {
    ZVAL_DEREF(v);
    if (Z_TYPE_P(v) != IS_ARRAY) {
      zend_argument_type_error(2, "must hold an array of parameters for each call");
      return false;
    }
  }
  ZEND_HASH_FOREACH_END();
  return true;
}

}  // namespace

ZEND_METHOD(Tolvex_Pool, map) {
  zend_string *function;
  HashTable *sets, *options = nullptr;
  zend_long concurrency = 0;
  bool default_concurrency = true;
  ZEND_PARSE_PARAMETERS_START(2, 4)
    Z_PARAM_STR(function)
    Z_PARAM_ARRAY_HT(sets)
    Z_PARAM_OPTIONAL
    Z_PARAM_LONG_OR_NULL(concurrency, default_concurrency)
    Z_PARAM_ARRAY_HT(options)
  ZEND_PARSE_PARAMETERS_END();
  pool_obj *p = this_pool(execute_data);
  if (p == nullptr) RETURN_THROWS();
  if (default_concurrency) concurrency = p->size;
  if (!map_arguments_fit(sets, concurrency)) RETURN_THROWS();
  if (concurrency > p->size) concurrency = p->size;
  bool collect;
  zend_long retries;
  zval own_options;
  if (!split_options(ZSTR_VAL(function), options, collect, retries, &own_options)) RETURN_THROWS();
  HashTable *each = Z_TYPE(own_options) == IS_ARRAY ? Z_ARRVAL(own_options) : options;
  // Options are the same for every call: refused once, before any is sent.
  // Without 'collect', one refused set refuses them all: checked before any is sent.
  ::call_options checked;
  bool ok = tolvex_read_options(ZSTR_VAL(function), each, checked) && (collect || check_sets(p, function, sets, each, checked));
  if (ok) {
    map_run run(p, function, each, concurrency, zend_hash_num_elements(sets));
    run.send_all(sets);
    run.retry(retries);
    ok = run.deliver(collect, return_value);
  }
  zval_ptr_dtor(&own_options);
  if (!ok) RETURN_THROWS();
}

namespace {
// The pool's usable connections: open, busy with a call, kept for later requests.
void count_connections(pool_obj *p, zend_long &open, zend_long &busy, zend_long &kept) {
  zval *v;
  ZEND_HASH_FOREACH_VAL(Z_ARRVAL(p->connections), v) {
    connection_obj *c = connection_from(Z_OBJ_P(v));
    if (!usable(c)) continue;
    ++open;
    busy += tolvex_connection_busy(c) ? 1 : 0;
    kept += c->persistent ? 1 : 0;
  }
  ZEND_HASH_FOREACH_END();
}
}  // namespace

ZEND_METHOD(Tolvex_Pool, stats) {
  ZEND_PARSE_PARAMETERS_NONE();
  pool_obj *p = this_pool(execute_data);
  if (p == nullptr) RETURN_THROWS();
  zend_long open = 0, busy = 0, kept = 0;
  count_connections(p, open, busy, kept);
  zval *v;
  pool_totals before = p->hashed ? tolvex_pool_totals(p->hash) : pool_totals();
  // What its calls cost, over the connections it has and has had.
  call_stats all;
  std::memset(&all, 0, sizeof all);
  tolvex_stats_add(all, p->retired);
  ZEND_HASH_FOREACH_VAL(Z_ARRVAL(p->connections), v) { tolvex_stats_add(all, connection_from(Z_OBJ_P(v))->stats); }
  ZEND_HASH_FOREACH_END();
  zval cost;
  tolvex_stats_to_array(all, &cost);
  tolvex_stats_free(all);
  array_init_size(return_value, 14);
  add_assoc_long(return_value, "open", open);
  add_assoc_long(return_value, "busy", busy);
  add_assoc_long(return_value, "kept", kept);
  add_assoc_long(return_value, "not_kept", open - kept);
  add_assoc_long(return_value, "calls", before.calls + p->counters.calls);
  add_assoc_long(return_value, "failures", before.failures + p->counters.failures);
  add_assoc_double(return_value, "waited", before.waited + p->waited);
  for (const char *key : {"exceptions", "failures_by_kind", "bytes_sent", "bytes_received", "remote_seconds",
                          "conversion_seconds"}) {
    zval *value = zend_hash_str_find(Z_ARRVAL(cost), key, std::strlen(key));
    Z_TRY_ADDREF_P(value);
    zend_hash_str_add_new(Z_ARRVAL_P(return_value), key, std::strlen(key), value);
  }
  zval_ptr_dtor(&cost);
}

ZEND_METHOD(Tolvex_Pool, close) {
  ZEND_PARSE_PARAMETERS_NONE();
  pool_obj *p = this_pool(execute_data);
  if (p == nullptr) RETURN_THROWS();
  forget_counters(p);
  zval *v;
  ZEND_HASH_FOREACH_VAL(Z_ARRVAL(p->connections), v) { tolvex_connection_close(connection_from(Z_OBJ_P(v))); }
  ZEND_HASH_FOREACH_END();
  zend_hash_clean(Z_ARRVAL(p->connections));
  p->closed = true;
}

namespace {
// A login entry as text for a dump; "" when the login does not give it.
std::string login_text(HashTable *login, const char *key) {
  zend_string *k;
  zval *v;
  ZEND_HASH_FOREACH_STR_KEY_VAL(login, k, v) {
    if (k == nullptr || zend_binary_strcasecmp(ZSTR_VAL(k), ZSTR_LEN(k), key, std::strlen(key)) != 0) continue;
    if (Z_TYPE_P(v) != IS_STRING && Z_TYPE_P(v) != IS_LONG) return "";
    zend_string *text = zval_get_string(v);
    std::string out(ZSTR_VAL(text), ZSTR_LEN(text));
    zend_string_release(text);
    return out;
  }
  ZEND_HASH_FOREACH_END();
  return "";
}
}  // namespace

// What var_dump() shows of a pool: never its login's password or ticket.
ZEND_METHOD(Tolvex_Pool, __debugInfo) {
  ZEND_PARSE_PARAMETERS_NONE();
  pool_obj *p = pool_from(Z_OBJ_P(ZEND_THIS));
  array_init(return_value);
  HashTable *login = Z_TYPE(p->login) == IS_ARRAY ? Z_ARRVAL(p->login) : nullptr;
  std::string host = login ? login_text(login, "ASHOST") : "";
  if (login && host.empty()) host = login_text(login, "GWHOST");
  add_assoc_stringl(return_value, "host", host.data(), host.size());
  std::string client = login ? login_text(login, "CLIENT") : "", user = login ? login_text(login, "USER") : "";
  add_assoc_stringl(return_value, "client", client.data(), client.size());
  add_assoc_stringl(return_value, "user", user.data(), user.size());
  add_assoc_long(return_value, "size", p->size);
  zend_long open = 0, busy = 0, kept = 0;
  count_connections(p, open, busy, kept);
  add_assoc_long(return_value, "open", open);
  add_assoc_long(return_value, "busy", busy);
  add_assoc_long(return_value, "kept", kept);
  add_assoc_bool(return_value, "persistent", p->persistent);
  add_assoc_bool(return_value, "closed", p->closed);
}
