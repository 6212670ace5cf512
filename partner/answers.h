// Function modules that a team writes in the repository file, without C++:
// an entry's "answers" are cases tried in order; the first whose "when"
// matches the call gives its exports and tables, raises its exception or
// fails with its text.
#ifndef TOLVEX_PARTNER_ANSWERS_H
#define TOLVEX_PARTNER_ANSWERS_H

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "partner/repository.h"
#include "wire/status.h"

namespace partner {

struct ModuleContext;

// Reads an entry's "answers" into f, whose parameters and exceptions are read
// already. Every value is checked against its field's type here, so a bad
// case stops the loading; a failure's text names the case and what is wrong.
wire::Status read_answers(const nlohmann::json &answers, FunctionDef &f);

// The first answer of the function in c whose conditions the call meets, or
// -1.
int match_answer(const ModuleContext &c);

// Answers the call in c from its function's answers; no answer matching is a
// system failure that says so.
void answer_from_repository(ModuleContext &c);

}  // namespace partner

#endif
