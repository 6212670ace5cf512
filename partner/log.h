// The partner's log on stderr, one line per event. Callers put names into
// these lines that clients chose (users, functions, program IDs), so every
// control character is escaped: no text can end a line or forge another.
#ifndef TOLVEX_PARTNER_LOG_H
#define TOLVEX_PARTNER_LOG_H

#include <functional>
#include <string>

namespace partner {

// Control characters (below 0x20, and 0x7F) as \n, \r, \t or \xHH, and the
// backslash as \\, so that the escaped text reads back unambiguously.
std::string escape_controls(const std::string &text);

// Writes "rfc-partner: " and the escaped text as one line.
void log_line(const std::string &text);

// Where lines go instead of stderr (tests); an empty function restores stderr.
void set_log_sink(std::function<void(const std::string &line)> sink);

}  // namespace partner

#endif
