// A connection's call in flight (Connection::callAsync): what it holds, how
// its answer is read into the PendingCall that waits for it, and what the
// connection asks of it. A connection carries at most one call in flight (the
// protocol's rule); the call's lists live until its answer is read or the
// connection lets go. Connections and PendingCalls both build on this.
#ifndef TOLVEX_OBJECTS_CONNECTION_FLIGHT_H
#define TOLVEX_OBJECTS_CONNECTION_FLIGHT_H

#include <vector>

#include "objects/objects.h"

// What a pool counts of the calls it started.
struct pool_counters {
  zend_long calls = 0;
  zend_long failures = 0;
};

struct pending_obj;

// One call in flight. Held by its connection until the answer is read or the
// connection lets go, and by its PendingCall until that is freed.
struct call_flight {
  int refs;
  connection_obj *connection;  // nullptr once the connection let go
  pending_obj *owner;          // nullptr once the PendingCall is gone
  pool_counters *counters;     // the pool that started it, if any
  cal_fce *fce;                // the connection's descriptor for the module
  bool own_fce;                // ... or the call's own, from a definition given
  RFC_PARAMETER *importing, *exporting;
  RFC_TABLE *tables;
  call_options options;
  char function[CAL_NAME_SIZE];
  call_meter meter;  // what the call costs, for the connection's stats
};

// A Tolvex\PendingCall: its call while in flight, then its outcome.
struct pending_obj {
  call_flight *flight;  // nullptr once done
  char function[CAL_NAME_SIZE];
  zval connection;  // the Connection, kept while the call is in flight
  zval result;      // the outcome: a result array, or undefined
  zval error;       // ... or the exception to throw
  zend_object std;
};

inline pending_obj *tolvex_pending_from(zend_object *o) {
  return reinterpret_cast<pending_obj *>(reinterpret_cast<char *>(o) - XtOffsetOf(pending_obj, std));
}

// The flight loses a holder (its connection or its PendingCall); the last
// one frees it, with its lists and a descriptor of its own.
void tolvex_flight_release(call_flight *f);
// The connection lets go of its flight.
void tolvex_flight_detach(connection_obj *c);
// The handle the flight's answer comes on; an invalid one when its
// connection was closed behind its back.
RFC_HANDLE tolvex_flight_handle(const call_flight *f);
// Reads the answer of the connection's call in flight: into its PendingCall,
// or thrown away when that is gone.
void tolvex_flight_complete(connection_obj *c);
// A failed call counted for the pool that started it.
void tolvex_flight_count(call_flight *f, bool ok);

// Takes the exception thrown just now as the PendingCall's outcome.
void tolvex_pending_keep_thrown(pending_obj *p);
// The PendingCall lets go of its flight (the call is done for it).
void tolvex_pending_finish(pending_obj *p);

// Settles the call in flight before another use of the connection: a dropped
// call's answer is read and thrown away; a call still owned by a PendingCall
// makes this throw (false).
bool tolvex_connection_settle(connection_obj *c);

// The connection lets go of its call in flight (closed or freed): wait()
// then throws CommunicationException.
void tolvex_connection_drop_flight(connection_obj *c);

// Whether a call is in flight on c that a PendingCall still waits for.
bool tolvex_connection_busy(const connection_obj *c);

// The function module in flight on c (waited for or not); nullptr when none.
const char *tolvex_connection_in_flight(const connection_obj *c);

// Whether an idle connection has ended (its partner closed it, or a stray
// frame arrived): it is then no use for a call.
bool tolvex_connection_ended(connection_obj *c);

// Waits up to timeout_ms (-1: without end) until a call in flight on one of
// the connections is done and reads the answers that are there. false when
// the time passed first.
bool tolvex_wait_connections(const std::vector<connection_obj *> &busy, int timeout_ms);

// A pool going away stops the counting of its calls still in flight.
void tolvex_flight_forget_counters(connection_obj *c);

#endif
