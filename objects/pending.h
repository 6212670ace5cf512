// Calls in flight: Tolvex\PendingCall and what connections and pools need of
// it. A connection carries at most one call in flight (the protocol's rule);
// the call's lists live until its answer is read or the connection lets go.
#ifndef TOLVEX_OBJECTS_PENDING_H
#define TOLVEX_OBJECTS_PENDING_H

#include <vector>

#include "objects/objects.h"

// What a pool counts of the calls it started.
struct pool_counters {
  zend_long calls = 0;
  zend_long failures = 0;
};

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

// Whether the library linked in sends a call apart from reading its answer.
bool tolvex_async_supported();

// Sends a call on the Connection object in connection and puts a new
// PendingCall into out; counters (may be null) count it. false with an
// exception thrown: values refused, connection busy or lost.
bool tolvex_call_async(zval *connection, zend_string *function, HashTable *parameters, HashTable *options,
                       pool_counters *counters, zval *out);

// Waits up to timeout_ms (-1: without end) until a call in flight on one of
// the connections is done and reads the answers that are there. false when
// the time passed first.
bool tolvex_wait_connections(const std::vector<connection_obj *> &busy, int timeout_ms);

// Whether an idle connection has ended (its partner closed it, or a stray
// frame arrived): it is then no use for a call.
bool tolvex_connection_ended(connection_obj *c);

// A pool going away stops the counting of its calls still in flight.
void tolvex_flight_forget_counters(connection_obj *c);

// Whether the PendingCall is done (its outcome is there).
bool tolvex_pending_done(zval *pending);

// Waits for every PendingCall (all) or the first, up to timeout_ms (-1:
// without end); false when the time passed first.
bool tolvex_pending_wait(const std::vector<zval *> &pending, bool all, int timeout_ms);

// The PendingCall's outcome: the result into return_value, or its
// exception thrown (false).
bool tolvex_pending_deliver(zval *pending, zval *return_value);

#endif
