#include "objects/call_stats.h"

#include <cstring>
#include <string>

#include "objects/objects.h"

extern "C" {
#include "Zend/zend_exceptions.h"
}

// Our library's own extension: against a library without it, calls count no bytes.
#pragma weak RfcGetTraffic

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_between(clock_type::time_point from, clock_type::time_point to) {
  return to > from ? std::chrono::duration<double>(to - from).count() : 0.0;
}

bool traffic(RFC_HANDLE handle, unsigned long long &sent, unsigned long long &received) {
  sent = received = 0;
  return &RfcGetTraffic != nullptr && handle != RFC_HANDLE_NULL && RfcGetTraffic(handle, &sent, &received) == RFC_OK;
}

// How the call ended, from the exception being thrown: "exception" (the
// module raised its key) or "failure", with the failure's error key and its
// kind from the failure table. Failures are counted here alone, by kind.
void outcome_of(zend_object *thrown, const char *&outcome, std::string &key, std::string &kind) {
  outcome = "failure";
  key.clear();
  kind.clear();
  if (thrown == nullptr) return;
  if (instanceof_function(thrown->ce, tolvex_ce_remote_exception)) outcome = "exception";
  if (instanceof_function(thrown->ce, tolvex_ce_exception)) {
    zval rv;
    zval *k = zend_read_property(tolvex_ce_exception, thrown, "key", 3, 1, &rv);
    if (k != nullptr && Z_TYPE_P(k) == IS_STRING) key.assign(Z_STRVAL_P(k), Z_STRLEN_P(k));
    zval *d = zend_read_property(tolvex_ce_exception, thrown, "kind", 4, 1, &rv);
    if (d != nullptr && Z_TYPE_P(d) == IS_STRING) kind.assign(Z_STRVAL_P(d), Z_STRLEN_P(d));
  }
  if (kind.empty()) {
    // Not one of ours (an Error, say): its class stands for the kind.
    const char *name = ZSTR_VAL(thrown->ce->name);
    const char *last = std::strrchr(name, '\\');
    kind = last ? last + 1 : name;
  }
}

// Adds n failures of kind to the stats' count by kind, made at the first.
void count_kind(call_stats &s, const char *kind, size_t length, zend_long n) {
  if (s.failures_by_kind == nullptr) {
    ALLOC_HASHTABLE(s.failures_by_kind);
    zend_hash_init(s.failures_by_kind, 4, nullptr, nullptr, 0);
  }
  zval *have = zend_hash_str_find(s.failures_by_kind, kind, length);
  if (have != nullptr) {
    Z_LVAL_P(have) += n;
  } else {
    zval count;
    ZVAL_LONG(&count, n);
    zend_hash_str_add_new(s.failures_by_kind, kind, length, &count);
  }
}

// What one call cost, and how it ended.
struct call_cost {
  double total, remote, conversion;
  unsigned long long sent, received;
  const char *outcome;  // "ok", "exception" or "failure"
  std::string key, kind;
};

call_cost cost_of(const call_meter &m, bool ok) {
  call_cost c;
  c.total = seconds_between(m.start, clock_type::now());
  c.remote = m.was_sent ? seconds_between(m.sent, m.answered) : 0.0;
  c.conversion = c.total > c.remote ? c.total - c.remote : 0.0;
  c.sent = c.received = 0;
  if (m.was_sent && traffic(m.handle, c.sent, c.received) && c.sent >= m.sent_before && c.received >= m.received_before) {
    c.sent -= m.sent_before;
    c.received -= m.received_before;
  } else {
    c.sent = c.received = 0;  // a handle reopened or closed meanwhile has its own counts
  }
  c.outcome = "ok";
  if (!ok) outcome_of(EG(exception), c.outcome, c.key, c.kind);
  return c;
}

void count_call(call_stats &s, const call_cost &c) {
  ++s.calls;
  s.bytes_sent += c.sent;
  s.bytes_received += c.received;
  s.remote_seconds += c.remote;
  s.conversion_seconds += c.conversion;
  if (std::strcmp(c.outcome, "exception") == 0) {
    ++s.exceptions;
  } else if (std::strcmp(c.outcome, "failure") == 0) {
    ++s.failures;
    count_kind(s, c.kind.data(), c.kind.size(), 1);
  }
}

// Calls the onCall() callable with what the call cost. It runs with the
// call's exception set aside; its own, if it throws one, gets the call's as
// its previous.
void tell_on_call(zval *on_call, const char *function, const call_cost &c, bool ok) {
  zval info, retval;
  array_init(&info);
  add_assoc_string(&info, "function", function);
  add_assoc_string(&info, "outcome", c.outcome);
  add_assoc_stringl(&info, "key", c.key.data(), c.key.size());
  add_assoc_stringl(&info, "kind", c.kind.data(), c.kind.size());
  add_assoc_double(&info, "seconds", c.total);
  add_assoc_double(&info, "remote_seconds", c.remote);
  add_assoc_double(&info, "conversion_seconds", c.conversion);
  add_assoc_long(&info, "bytes_sent", static_cast<zend_long>(c.sent));
  add_assoc_long(&info, "bytes_received", static_cast<zend_long>(c.received));
  zval callback;
  ZVAL_COPY(&callback, on_call);
  if (!ok) zend_exception_save();
  ZVAL_UNDEF(&retval);
  call_user_function(nullptr, nullptr, &callback, &retval, 1, &info);
  if (!ok) zend_exception_restore();
  zval_ptr_dtor(&retval);
  zval_ptr_dtor(&callback);
  zval_ptr_dtor(&info);
}

}  // namespace

void tolvex_stats_free(call_stats &stats) {
  if (stats.failures_by_kind != nullptr) {
    zend_hash_destroy(stats.failures_by_kind);
    FREE_HASHTABLE(stats.failures_by_kind);
  }
  stats.failures_by_kind = nullptr;
}

void tolvex_stats_reset(call_stats &stats) {
  tolvex_stats_free(stats);
  std::memset(&stats, 0, sizeof stats);
  stats.since = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void tolvex_stats_to_array(const call_stats &s, zval *out) {
  array_init(out);
  add_assoc_long(out, "calls", s.calls);
  add_assoc_long(out, "exceptions", s.exceptions);
  add_assoc_long(out, "failures", s.failures);
  zval kinds;
  if (s.failures_by_kind != nullptr) ZVAL_ARR(&kinds, zend_array_dup(s.failures_by_kind));
  else array_init(&kinds);
  add_assoc_zval(out, "failures_by_kind", &kinds);
  add_assoc_long(out, "bytes_sent", static_cast<zend_long>(s.bytes_sent));
  add_assoc_long(out, "bytes_received", static_cast<zend_long>(s.bytes_received));
  add_assoc_double(out, "remote_seconds", s.remote_seconds);
  add_assoc_double(out, "conversion_seconds", s.conversion_seconds);
  add_assoc_double(out, "since", s.since);
}

void tolvex_stats_add(call_stats &into, const call_stats &from) {
  into.calls += from.calls;
  into.exceptions += from.exceptions;
  into.failures += from.failures;
  into.bytes_sent += from.bytes_sent;
  into.bytes_received += from.bytes_received;
  into.remote_seconds += from.remote_seconds;
  into.conversion_seconds += from.conversion_seconds;
  if (from.failures_by_kind == nullptr) return;
  zend_string *key;
  zval *n;
  ZEND_HASH_FOREACH_STR_KEY_VAL(from.failures_by_kind, key, n) {
    if (key != nullptr) count_kind(into, ZSTR_VAL(key), ZSTR_LEN(key), Z_LVAL_P(n));
  }
  ZEND_HASH_FOREACH_END();
}

void tolvex_meter_start(call_meter &m, RFC_HANDLE handle) {
  m.start = clock_type::now();
  m.handle = handle;
  m.was_sent = false;
  traffic(handle, m.sent_before, m.received_before);
}

void tolvex_meter_sent(call_meter &m) {
  m.sent = clock_type::now();
  m.answered = m.sent;
  m.was_sent = true;
}

void tolvex_meter_answered(call_meter &m) { m.answered = clock_type::now(); }

void tolvex_meter_finish(call_meter &m, call_stats &s, zval *on_call, const char *function, bool ok) {
  const call_cost cost = cost_of(m, ok);
  count_call(s, cost);
  if (on_call != nullptr && !Z_ISUNDEF_P(on_call)) tell_on_call(on_call, function, cost, ok);
}
