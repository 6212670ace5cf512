// A prepared SQLite statement that is finalised on every path.
#ifndef TOLVEX_PARTNER_SQL_STATEMENT_H
#define TOLVEX_PARTNER_SQL_STATEMENT_H

#include <sqlite3.h>

namespace partner {

struct Statement {
  sqlite3_stmt *stmt = nullptr;
  Statement() = default;
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  ~Statement() { sqlite3_finalize(stmt); }
};

}  // namespace partner

#endif
