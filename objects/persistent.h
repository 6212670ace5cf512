// The pool of persistent connections (one per process).
#ifndef TOLVEX_OBJECTS_PERSISTENT_H
#define TOLVEX_OBJECTS_PERSISTENT_H

#include "rfc/rfc.h"

#include <cstddef>

// The keyed hash of a connect string.
void tolvex_login_hash(const char *connect_string, size_t length, unsigned char out[32]);
// An idle handle of that login, now in use, and the seconds it was idle;
// RFC_HANDLE_NULL when there is none.
RFC_HANDLE tolvex_pool_take(const unsigned char hash[32], double *idle_seconds);
// Keeps a new handle, in use; false when the pool already holds limit handles.
bool tolvex_pool_add(const unsigned char hash[32], RFC_HANDLE handle, long limit);
// Drops a handle from the pool (it is closed by the caller).
void tolvex_pool_forget(RFC_HANDLE handle);

// What the persistent Tolvex\Pool objects of one login counted in the
// requests of this process that have ended.
struct pool_totals {
  long calls = 0;
  long failures = 0;
  double waited = 0;
  bool warned = false;  // the warning about connections beyond the limit was given
};
pool_totals tolvex_pool_totals(const unsigned char hash[32]);
// Adds what a pool of that login counted, as it goes away.
void tolvex_pool_totals_add(const unsigned char hash[32], long calls, long failures, double waited);
// true the first time it is asked for that login in this process.
bool tolvex_pool_warn_once(const unsigned char hash[32]);

#endif
