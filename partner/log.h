// The partner's log on stderr, one line per event. Callers put names into
// these lines that clients chose (users, functions, program IDs), so every
// control character is escaped: no text can end a line or forge another.
#ifndef TOLVEX_PARTNER_LOG_H
#define TOLVEX_PARTNER_LOG_H

#include <functional>
#include <string>

namespace partner {

// Control characters (below 0x20, and 0x7F) as \n, \r, \t or \xHH, a byte
// that is not part of well-formed UTF-8 as \xHH, C1 controls, bidirectional
// marks, overrides and isolates and the line separators as \u{HHHH}, and
// the backslash as \\, so that the escaped text reads back unambiguously
// and shows as it was sent. Other UTF-8 text stays as it is.
std::string escape_controls(const std::string &text);

// Writes "rfc-partner: " and the escaped text as one line.
void log_line(const std::string &text);

// Where lines go instead of stderr (tests); an empty function restores stderr.
void set_log_sink(std::function<void(const std::string &line)> sink);

}  // namespace partner

#endif
