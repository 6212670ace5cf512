// Tolvex\PendingCall and Connection::callAsync(): what pools need of them.
// The call in flight itself, and what a connection asks of it, is
// objects/connection_flight.h's.
#ifndef TOLVEX_OBJECTS_PENDING_H
#define TOLVEX_OBJECTS_PENDING_H

#include <vector>

#include "objects/connection_flight.h"

// Whether the library linked in sends a call apart from reading its answer.
bool tolvex_async_supported();

// Sends a call on the Connection object in connection and puts a new
// PendingCall into out; counters (may be null) count it. false with an
// exception thrown: values refused, connection busy or lost.
bool tolvex_call_async(zval *connection, zend_string *function, HashTable *parameters, HashTable *options,
                       pool_counters *counters, zval *out);

// Whether the PendingCall is done (its outcome is there).
bool tolvex_pending_done(zval *pending);

// Waits for every PendingCall (all) or the first, up to timeout_ms (-1:
// without end); false when the time passed first.
bool tolvex_pending_wait(const std::vector<zval *> &pending, bool all, int timeout_ms);

// The PendingCall's outcome: the result into return_value, or its
// exception thrown (false).
bool tolvex_pending_deliver(zval *pending, zval *return_value);

#endif
