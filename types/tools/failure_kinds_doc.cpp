// Prints the reference's table "Exceptions and keys" from the failure table
// (types/failures.h), so that the docs say what the code decides.
#include <cstdio>
#include <string>

#include "types/failures.h"

namespace {

// The application exception is answered by its kind, before the outcome in its row is looked at;
// the other kinds get the text of their outcome.
const char *may_have_run(const types::failure_kind &row) {
  if (row.kind == types::failure::application_exception) return "no: it ended with the exception, its work undone";
  switch (row.call) {
    case types::outcome::not_sent: return "no: it was not sent";
    case types::outcome::may_have_run: return "**yes**: it was sent, and no answer says it did not run";
    case types::outcome::refused: return "no: the remote side answered that it did not run it";
  }
  return "";
}

// retry_may_help decides first, so the switch words only the rows for which a plain retry is no
// help. Among the refused ones, busy alone is worth another try.
const char *safe_to_retry(const types::failure_kind &row) {
  if (types::retry_may_help(row)) return "yes (Pool's `'retry'` does)";
  switch (row.call) {
    case types::outcome::not_sent: return "no use: the same call is refused again";
    case types::outcome::may_have_run: return "only under the same TID";
    case types::outcome::refused:
      return row.kind == types::failure::busy ? "later, or at another partner" : "no use: it is refused again";
  }
  return "";
}

}  // namespace

int main() {
  std::printf("| class | key | kind (`getKind()`) | when | may it have run (`mayHaveRun()`) | safe to retry |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const auto &row : types::FAILURE_KINDS) {
    // ok is a row of the table but no failure, so the reference leaves it out.
    if (row.kind == types::failure::ok) continue;
    // An application exception has no constant key, so its cell is prose, without the backticks of
    // a literal key.
    std::string key = row.kind == types::failure::application_exception
                          ? std::string("the exception's name")
                          : std::string("`") + row.key + "`";
    // The texts go into the Markdown row unescaped: a '|' in one of them would start a new cell.
    std::printf("| `Tolvex\\%s` | %s | `%s` | %s | %s | %s |\n", row.exception_class, key.c_str(), row.name, row.when,
                may_have_run(row), safe_to_retry(row));
  }
  return 0;
}
