// rfc-partner --check: what a team runs on its repository and users files
// before a partner starts with them (in a CI job's first step, say).
#ifndef TOLVEX_PARTNER_CHECK_H
#define TOLVEX_PARTNER_CHECK_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace partner {

// Checks each file as the partner would load it at start-up: a JSON object
// with "users" is a users file, any other a repository file (with what it
// includes, on top of the built-in modules). One line a file: what it holds
// on out, or what is wrong on err. 0 when every file is good, else 1. No
// file read may be larger than max_bytes (--max-repository-bytes).
int check_files(const std::vector<std::string> &files, std::uint64_t max_bytes, std::ostream &out, std::ostream &err);

}  // namespace partner

#endif
