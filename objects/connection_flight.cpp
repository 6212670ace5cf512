// A connection's call in flight: its life, and the reading of its answer.
#include "objects/connection_flight.h"

#include <string>

extern "C" {
#include "Zend/zend_exceptions.h"
}
#include "objects/persistent.h"

// Our library's own extensions (see objects/pending.cpp): an external
// library may lack them, and then no call is ever in flight.
#pragma weak RfcCallReceiveAnswer
#pragma weak RfcWaitForAnswers
// ... and so may the check of an idle connection: the pool then finds a lost
// one by its next call.
#pragma weak RfcCheckConnection

void tolvex_flight_release(call_flight *f) {
  if (--f->refs > 0) return;
  if (f->own_fce) __cal_fce_free(f->fce);
  cal_free(f->importing);
  cal_free(f->exporting);
  cal_free(f->tables);
  efree(f);
}

// Takes the exception thrown just now as the call's outcome.
void tolvex_pending_keep_thrown(pending_obj *p) {
  zend_object *thrown = EG(exception);
  GC_ADDREF(thrown);
  zend_clear_exception();
  ZVAL_OBJ(&p->error, thrown);
}

void tolvex_flight_count(call_flight *f, bool ok) {
  if (f->counters != nullptr && !ok) ++f->counters->failures;
}

// The PendingCall lets go of its flight (the call is done for it).
void tolvex_pending_finish(pending_obj *p) {
  call_flight *f = p->flight;
  if (f == nullptr) return;
  f->owner = nullptr;
  p->flight = nullptr;
  tolvex_flight_release(f);
  // The connection is no longer needed for this call.
  zval_ptr_dtor(&p->connection);
  ZVAL_UNDEF(&p->connection);
}

// The connection lets go of its flight.
void tolvex_flight_detach(connection_obj *c) {
  call_flight *f = c->flight;
  c->flight = nullptr;
  f->connection = nullptr;
  tolvex_flight_release(f);
}

RFC_HANDLE tolvex_flight_handle(const call_flight *f) {
  connection_obj *c = f->connection;
  if (c == nullptr || c->res == nullptr || c->res->ptr == nullptr) return RFC_HANDLE_NULL;
  return static_cast<handle_rec *>(c->res->ptr)->rfc_handle;
}

// Reads the answer of the connection's call in flight: into its PendingCall,
// or thrown away when that is gone.
void tolvex_flight_complete(connection_obj *c) {
  call_flight *f = c->flight;
  // A handle closed behind the connection's back reads as an invalid one.
  RFC_HANDLE handle = tolvex_flight_handle(f);
  char *reported = cal_fce_exception(f->fce);
  int rc = RfcCallReceiveAnswer(handle, f->exporting, f->tables, &reported);
  cal_fce_keep_exception(f->fce, rc, reported);
  pending_obj *p = f->owner;
  f->refs++;
  tolvex_flight_detach(c);
  if (p != nullptr) {
    zval out;
    ZVAL_UNDEF(&out);
    tolvex_meter_answered(f->meter);
    bool ok = tolvex_call_outcome(f->fce, rc, f->options, &out);
    tolvex_flight_count(f, ok);
    // Counted while its exception is the one being thrown; no callback here,
    // where a wait ends: onCall() hears of synchronous calls.
    tolvex_meter_finish(f->meter, c->stats, nullptr, f->function, ok);
    if (ok) ZVAL_COPY_VALUE(&p->result, &out);
    else {
      zval_ptr_dtor(&out);
      tolvex_pending_keep_thrown(p);
    }
    tolvex_pending_finish(p);
  }
  tolvex_flight_release(f);
}

bool tolvex_connection_busy(const connection_obj *c) { return c->flight != nullptr && c->flight->owner != nullptr; }

const char *tolvex_connection_in_flight(const connection_obj *c) {
  return c->flight != nullptr ? c->flight->function : nullptr;
}

bool tolvex_connection_settle(connection_obj *c) {
  if (c->flight == nullptr) return true;
  if (c->flight->owner != nullptr) {
    tolvex_throw(types::failure::call_in_flight,
                 std::string(c->flight->function) +
                     " is in flight on this connection: wait() for it or cancel() it before another call");
    return false;
  }
  tolvex_flight_complete(c);
  return true;
}

void tolvex_connection_drop_flight(connection_obj *c) {
  if (c->flight == nullptr) return;
  // A persistent handle with an answer still on its way is no use to the
  // next request: it is closed with this connection.
  auto *rec = c->res != nullptr ? static_cast<handle_rec *>(c->res->ptr) : nullptr;
  if (rec != nullptr && rec->persistent) {
    tolvex_pool_forget(rec->rfc_handle);
    rec->persistent = 0;
    c->persistent = false;
  }
  tolvex_flight_detach(c);
}

void tolvex_flight_forget_counters(connection_obj *c) {
  if (c->flight != nullptr) c->flight->counters = nullptr;
}

bool tolvex_connection_ended(connection_obj *c) {
  if (c->res == nullptr || c->res->ptr == nullptr) return true;
  if (c->flight != nullptr || &RfcCheckConnection == nullptr) return false;
  return RfcCheckConnection(static_cast<handle_rec *>(c->res->ptr)->rfc_handle) != RFC_OK;
}

bool tolvex_wait_connections(const std::vector<connection_obj *> &busy, int timeout_ms) {
  std::vector<RFC_HANDLE> handles;
  for (connection_obj *c : busy) handles.push_back(tolvex_flight_handle(c->flight));
  std::vector<int> ready(handles.size(), 0);
  int n = RfcWaitForAnswers(handles.data(), static_cast<unsigned int>(handles.size()), timeout_ms, ready.data());
  if (n == 0) return false;
  for (std::size_t i = 0; i < busy.size(); ++i)
    if ((n < 0 || ready[i]) && busy[i]->flight != nullptr) tolvex_flight_complete(busy[i]);
  return true;
}

