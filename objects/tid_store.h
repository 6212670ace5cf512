// A server program's record of executed TIDs in a database table, reached
// through the program's own PDO connection (SQLite or PostgreSQL), so that the
// TID's mark commits in the same database transaction as the handler's work.
#ifndef TOLVEX_OBJECTS_TID_STORE_H
#define TOLVEX_OBJECTS_TID_STORE_H

#include <string>

#include "module/common.h"

struct tid_store;

// The store on pdo's connection, its table created when missing. nullptr with
// the reason in error.
tid_store *tid_store_open(zval *pdo, const std::string &table, HashTable *options, std::string &error);
void tid_store_free(tid_store *store);
// What the store holds of the engine (the PDO object, its statements), for the
// garbage collector.
void tid_store_gc(tid_store *store, zend_get_gc_buffer *buffer);

enum class tid_claim {
  claimed,  // a database transaction is open and holds the TID: run the calls
  done,     // executed before: nothing to run
  refused   // busy elsewhere or the database failed: the text says which
};

// Opens the database transaction and claims the TID inside it; a second
// program claiming the same TID waits for the first one's outcome.
tid_claim tid_store_claim(tid_store *store, const char *tid, std::string &text);
// Marks the TID executed and commits it with whatever the handlers wrote.
// false (the transaction rolled back) with the reason in text.
bool tid_store_commit(tid_store *store, const char *tid, std::string &text);
// Rolls the open transaction back: the TID stays open for a resend.
void tid_store_rollback(tid_store *store);
// Notes the confirmation and deletes confirmed TIDs older than the retention.
// false with the reason in text; nothing depends on it but the clean-up.
bool tid_store_confirm(tid_store *store, const char *tid, std::string &text);

#endif
