// What a connection's calls cost: counted for Connection::stats() and told,
// after each call, to the callback of Connection::onCall(). A call is
// measured in three parts: converting values (imports filled, exports and
// tables collected), waiting for the partner (from the request's sending to
// its answer), and the bytes on the wire, which the library counts.
#ifndef TOLVEX_OBJECTS_CALL_STATS_H
#define TOLVEX_OBJECTS_CALL_STATS_H

#include <chrono>

#include "module/common.h"

struct call_stats {
  zend_long calls, exceptions, failures;
  // A failure's error key => how many; request memory, made at the first failure.
  HashTable *failures_by_kind;
  zend_ulong bytes_sent, bytes_received;
  double remote_seconds, conversion_seconds;
  double since;  // when counting started (open or reset), seconds since 1970
};

// Zero, counting from now; frees what the stats held.
void tolvex_stats_reset(call_stats &stats);
void tolvex_stats_free(call_stats &stats);
// The stats as Connection::stats() gives them.
void tolvex_stats_to_array(const call_stats &stats, zval *out);
// Adds what from counted to into (a pool's over its connections).
void tolvex_stats_add(call_stats &into, const call_stats &from);

// One call being measured. Start it before the values are converted, mark
// the request's sending and its answer, finish it once the outcome (a
// value or an exception thrown) is there.
struct call_meter {
  std::chrono::steady_clock::time_point start, sent, answered;
  unsigned long long sent_before, received_before;
  RFC_HANDLE handle;
  bool was_sent;
};
void tolvex_meter_start(call_meter &meter, RFC_HANDLE handle);
void tolvex_meter_sent(call_meter &meter);
void tolvex_meter_answered(call_meter &meter);
// Counts the call into stats and, when on_call holds a callable, calls it
// with what the call cost; ok: the call gave its value, else the exception
// being thrown says how it ended. An exception of the callback's own is
// thrown after the call's, which becomes its previous.
void tolvex_meter_finish(call_meter &meter, call_stats &stats, zval *on_call, const char *function, bool ok);

#endif
