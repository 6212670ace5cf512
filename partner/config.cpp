/*
 * Keeps the command line's flags in one table, from which the defaults, the parser and both help
 * texts are made. A Config starts with each default passed through its flag's setter;
 * parse_arguments() then passes the given values through the same setters, so both meet the same
 * checks and a given value replaces the default. A setter stores its value in the Config or
 * returns a status with the message for the user. Rules that concern several flags at once are
 * checked last, when the arguments have been read.
 */
#include "partner/config.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "partner/gateway.h"
#include "partner/users.h"
#include "types/tid_defaults.h"
#include "wire/types.h"

namespace partner {
namespace {

// The order here is the order in which the help and the error for an unknown name list the
// profiles. "700" has to stay: it is the default of --profile, and Config's constructor throws
// when a default is refused.
const Profile PROFILES[] = {
    {"31I", "31I", "31I", false},  {"40B", "40B", "40B", false}, {"45B", "45B", "45B", false},
    {"46C", "46C", "46D", false},  {"700", "700", "721", false}, {"unicode", "700", "721", true},
    // A system that will not describe itself: clients fall back to their defaults.
    {"noinfo", "46C", "46D", false, true},
};

// Takes digits only, so a sign, a space or a hex prefix is refused. The limit of 19 digits keeps
// strtoull from overflowing, as 9999999999999999999 still fits 64 bits; leading zeros count
// towards it. When the value is above max, out has been written all the same, so callers must look
// at the result first.
bool number(const std::string &text, unsigned long long max, unsigned long long &out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) return false;
  out = std::strtoull(text.c_str(), nullptr, 10);
  return out <= max;
}

// A count of seconds, or of minutes, hours or days with the suffix m, h or d.
bool duration(const std::string &text, std::int64_t &seconds) {
  // For "7d" the first non-digit is at 1, which gives the unit "d", the scale 86400 and 604800
  // seconds. Without a unit the position is npos, and the substr below then takes the whole text.
  // "1h30m" has the unit "h30m", which matches nothing and leaves the scale 0.
  std::size_t digits = text.find_first_not_of("0123456789");
  std::string unit = digits == std::string::npos ? "" : text.substr(digits);
  unsigned long long scale = unit.empty() || unit == "s" ? 1 : unit == "m" ? 60 : unit == "h" ? 3600 : unit == "d" ? 86400 : 0;
  unsigned long long n = 0;
  // Dividing the limit by the scale keeps n * scale within 64 signed bits. The scale is tested
  // first, or this would divide by zero. A lone "d" fails too, since its number is empty.
  if (scale == 0 || !number(text.substr(0, digits), INT64_MAX / scale, n)) return false;
  seconds = static_cast<std::int64_t>(n * scale);
  return true;
}

// seconds as duration() reads it, in the largest unit that divides it (7d).
std::string duration_text(std::int64_t seconds) {
  // Tries the largest unit first: 604800 becomes "7d", 5400 becomes "90m", and 45 stays "45". Zero
  // divides by every unit, so it is kept out and comes back as "0".
  for (const auto &unit : {std::make_pair(86400, "d"), std::make_pair(3600, "h"), std::make_pair(60, "m")})
    if (seconds > 0 && seconds % unit.first == 0) return std::to_string(seconds / unit.first) + unit.second;
  return std::to_string(seconds);
}

// The TID flags' defaults are the TID stores' own (types/tid_defaults.h),
// which the object API's store reads too.
const std::string TID_RETENTION_DEFAULT = duration_text(types::tid_retention_s);
// These strings must stand above FLAGS and live as long as it does: the table stores their c_str()
// pointers, and objects of one file are initialised in the order of their definition.
const std::string TID_MAX_DEFAULT = std::to_string(types::tid_max_count);
const std::string GATEWAY_SPIN_DEFAULT = std::to_string(Gateway::DEFAULT_SPIN_US);
constexpr int MAX_SPIN_US = 1000;

// A command line that is wrong is the caller's fault: the program's group.
wire::Status wrong(std::string text) { return wire::Status::InvalidArgument(std::move(text)); }

// Compares with the ASCII ranges, so the result does not depend on the locale as isupper() would.
bool upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

using Setter = wire::Status (*)(Config &, const std::string &value);

// One row a flag: --help, docs/partner.md's flags table (--help-markdown)
// and the parser all read this table, and Config's constructor gives each
// default to its setter. A new flag is a new row.
struct Flag {
  const char *name;
  const char *argument;       // nullptr: a switch; "FILE...": takes every argument after it
  const char *default_value;  // given to the setter when the flag is absent; nullptr: none
  const char *default_note;   // how a reader sees the default, beside the value or in its place
  const char *help;
  // A plain function pointer, so a row's lambda cannot capture anything and works on the Config it
  // is given. It gets an empty string for a switch, and is called once a file for "FILE...".
  Setter set;
  // The initialiser lets a row leave this out. It is a function so that the list is built when the
  // help is shown.
  std::string (*more_help)() = nullptr;  // appended to help: a list kept elsewhere
};

// The rows' order is the order of both help texts and of setting the defaults. Names must be
// unique, since find_flag() stops at the first match. Setters that take a number check its range
// before they narrow it, so a new row needs a limit that fits its field.
const Flag FLAGS[] = {
    {"--users", "FILE", nullptr, "required", "the users file: user, client and password hash of each user",
     [](Config &c, const std::string &v) { c.users_file = v; return wire::Status::OK(); }},
    {"--host", "ADDR", "127.0.0.1", nullptr, "the IPv4 or IPv6 address to listen on (:: for both)",
     [](Config &c, const std::string &v) { c.host = v; return wire::Status::OK(); }},
    {"--port", "N", "0", "a free port, printed on stdout", "the TCP port to listen on",
     [](Config &c, const std::string &v) {
       unsigned long long n = 0;
       if (!number(v, 65535, n)) return wrong("--port must be 0 to 65535, not " + v);
       c.port = static_cast<int>(n);
       return wire::Status::OK();
     }},
    {"--port-file", "FILE", nullptr, nullptr, "also writes the port it listens on to FILE",
     [](Config &c, const std::string &v) { c.port_file = v; return wire::Status::OK(); }},
    {"--repository", "FILE", nullptr, "none: the built-in modules only",
     "a team's repository file, added to the built-in modules: structures, modules, answers, served_by, include",
     [](Config &c, const std::string &v) { c.repository_file = v; return wire::Status::OK(); }},
    {"--max-repository-bytes", "BYTES", "67108864", "64 MiB", "the largest repository file it reads, included ones too",
     [](Config &c, const std::string &v) {
       unsigned long long n = 0;
       if (!number(v, UINT64_MAX, n) || n == 0)
         return wrong("--max-repository-bytes must be a number of bytes of at least 1, not " + v);
       c.max_repository_bytes = n;
       return wire::Status::OK();
     }},
    {"--tid-store", "FILE", nullptr, "none: kept in memory, lost at exit",
     "the SQLite file of executed transaction IDs, so that a restart repeats no transaction",
     [](Config &c, const std::string &v) { c.tid_store = v; return wire::Status::OK(); }},
    {"--tid-retention", "DURATION", TID_RETENTION_DEFAULT.c_str(), nullptr,
     "how long an executed TID stays done, confirmed or not: seconds, or a number with m, h or d",
     [](Config &c, const std::string &v) {
       // Writes straight into the limits; duration() assigns only on success, so a refused value
       // leaves the earlier one in place. Zero passes here, unlike in --idle-timeout.
       if (!duration(v, c.tid_limits.retention_s))
         return wrong("--tid-retention takes seconds, or a number with m, h or d (7d), not " + v);
       return wire::Status::OK();
     }},
    {"--tid-max", "N", TID_MAX_DEFAULT.c_str(), nullptr, "how many executed TIDs are kept at most; beyond it the oldest go first",
     [](Config &c, const std::string &v) {
       unsigned long long n = 0;
       if (!number(v, INT64_MAX, n) || n == 0) return wrong("--tid-max takes a number of TIDs of at least 1, not " + v);
       c.tid_limits.max_count = static_cast<std::int64_t>(n);
       return wire::Status::OK();
     }},
    {"--idle-timeout", "DURATION", "15m", nullptr,
     "closes a logged-on session that sent nothing for so long: seconds, or a number with m, h or d",
     [](Config &c, const std::string &v) {
       // The upper limit is 2147483 seconds: 24d is 2073600 and passes, 25d is 2160000 and is
       // refused.
       std::int64_t seconds = 0;
       // The session waits in milliseconds, as an int.
       if (!duration(v, seconds) || seconds < 1 || seconds > INT_MAX / 1000)
         return wrong("--idle-timeout takes seconds, or a number with m, h or d (15m), from 1s to 24d, not " + v);
       c.idle_timeout_s = static_cast<int>(seconds);
       return wire::Status::OK();
     }},
    {"--log-calls", "FILE", nullptr, "none: no call log", "appends one JSON line for every call it serves",
     [](Config &c, const std::string &v) { c.call_log = v; return wire::Status::OK(); }},
    {"--gateway-rules", "FILE", nullptr, "none: everything from loopback, nothing from elsewhere",
     "who may register which program IDs, cancel registrations and call programs (JSON)",
     [](Config &c, const std::string &v) { c.gateway_rules = v; return wire::Status::OK(); }},
    {"--gateway-spin-us", "N", GATEWAY_SPIN_DEFAULT.c_str(), nullptr,
     "how many microseconds a server program's connection is polled for its answer before its thread sleeps, "
     "only while at least two of the CPUs the partner may use are idle (sampled every 100 ms); 0 never polls",
     [](Config &c, const std::string &v) {
       unsigned long long n = 0;
       if (!number(v, MAX_SPIN_US, n))
         return wrong("--gateway-spin-us must be 0 to " + std::to_string(MAX_SPIN_US) + " microseconds, not " + v);
       c.gateway_spin_us = static_cast<int>(n);
       return wire::Status::OK();
     }},
    {"--admin", "HOST:PORT", nullptr, "off",
     "serves the control plane over HTTP there (port 0: a free one): a status page, /metrics, /calls, "
     "PUT /answers/FUNCTION and POST /reset, behind the bearer token of --admin-token",
     [](Config &c, const std::string &v) {
       // Splits at the last colon, so the port is what follows it. A missing colon, an empty host
       // and an empty port are refused; the host's own form is not looked at here.
       std::size_t colon = v.rfind(':');
       unsigned long long n = 0;
       if (colon == std::string::npos || colon == 0 || !number(v.substr(colon + 1), 65535, n))
         return wrong("--admin takes HOST:PORT, an IPv4 address and a port 0 to 65535, not " + v);
       c.admin_host = v.substr(0, colon);
       c.admin_port = static_cast<int>(n);
       return wire::Status::OK();
     }},
    {"--admin-token", "FILE", nullptr, "required with --admin",
     "the control plane's bearer token, read from FILE; made (mode 0600) when FILE does not exist",
     [](Config &c, const std::string &v) { c.admin_token_file = v; return wire::Status::OK(); }},
    {"--admin-allow", "ADDRS", nullptr, "none: loopback only",
     "IPv4 addresses or ADDR/BITS, separated by commas, that may reach the control plane besides loopback",
     [](Config &c, const std::string &v) {
       // Cleared first, so a second --admin-allow replaces the list of the first.
       c.admin_allow.clear();
       // Empty pieces are skipped: "A,,B" gives A and B. The bound includes v.size(), so an empty
       // text runs one round, adds nothing and is refused below, as a lone comma is.
       for (std::size_t at = 0; at <= v.size();) {
         std::size_t end = v.find(',', at);
         if (end == std::string::npos) end = v.size();
         if (end > at) c.admin_allow.push_back(v.substr(at, end - at));
         at = end + 1;
       }
       if (c.admin_allow.empty()) return wrong("--admin-allow needs at least one address");
       return wire::Status::OK();
     }},
    {"--admin-port-file", "FILE", nullptr, nullptr, "also writes the control plane's port to FILE",
     [](Config &c, const std::string &v) { c.admin_port_file = v; return wire::Status::OK(); }},
    {"--stop-with-stdin", nullptr, nullptr, nullptr,
     "stops when its standard input ends, so that a test harness that dies takes the partner with it",
     [](Config &c, const std::string &) {
       c.stop_with_stdin = true;
       return wire::Status::OK();
     }},
    {"--ticket-key", "FILE", nullptr, "none: a key that lives as long as the process",
     "the key that signs logon tickets; made, mode 0600, when FILE does not exist",
     [](Config &c, const std::string &v) { c.ticket_key_file = v; return wire::Status::OK(); }},
    {"--profile", "NAME", "700", nullptr, "the system it pretends to be, one of: ",
     [](Config &c, const std::string &v) {
       if (!find_profile(v, c.profile)) return wrong("unknown profile " + v + " (known: " + profile_names() + ")");
       return wire::Status::OK();
     },
     profile_names},
    {"--sysid", "SID", "TVX", nullptr, "the system ID it reports: three upper-case letters or digits, a letter first",
     [](Config &c, const std::string &v) {
       // The length is tested first, which makes the three index accesses valid.
       if (v.size() != 3 || v[0] < 'A' || v[0] > 'Z' || !upper_or_digit(v[1]) || !upper_or_digit(v[2]))
         return wrong("--sysid must be three upper-case letters or digits, a letter first, not " + v);
       c.sysid = v;
       return wire::Status::OK();
     }},
    {"--sysnr", "NN", "00", nullptr, "the system number it reports: two digits",
     [](Config &c, const std::string &v) {
       // Kept as text, so that a leading zero survives: "07" stays "07".
       if (v.size() != 2 || v.find_first_not_of("0123456789") != std::string::npos)
         return wrong("--sysnr must be two digits, 00 to 99, not " + v);
       c.sysnr = v;
       return wire::Status::OK();
     }},
    {"--max-frame", "BYTES", "1073741824", "1 GiB", "the largest frame it accepts, and the largest answer",
     [](Config &c, const std::string &v) {
       unsigned long long n = 0;
       if (!number(v, UINT32_MAX, n) || n == 0)
         return wrong("--max-frame must be a number of bytes, 1 to 4294967295, not " + v);
       c.max_frame = static_cast<std::uint32_t>(n);
       return wire::Status::OK();
     }},
    {"--memory-budget", "BYTES", "2147483648", "2 GiB",
     "what the frames being received by all sessions may hold together; a frame that would pass it ends its session "
     "with a failure, and so does an allocation that fails (the partner goes on)",
     [](Config &c, const std::string &v) {
       unsigned long long n = 0;
       if (!number(v, UINT64_MAX, n) || n < (1u << 20))
         return wrong("--memory-budget must be a number of bytes, at least 1048576 (1 MiB), not " + v);
       c.memory_budget = n;
       return wire::Status::OK();
     }},
    {"--latency-ms", "N", "0", "answers at once",
     "every answer to a call (built-in, scripted, discovery, forwarded) goes out N milliseconds late, as from a "
     "remote system far away",
     [](Config &c, const std::string &v) {
       unsigned long long n = 0;
       if (!number(v, MAX_DELAY_MS, n))
         return wrong("--latency-ms must be 0 to " + std::to_string(MAX_DELAY_MS) + " milliseconds, not " + v);
       c.latency_ms = static_cast<int>(n);
       return wire::Status::OK();
     }},
    {"--tls-cert", "FILE", nullptr, "none: plain connections only",
     "the certificate (PEM, chain after it) it shows to TLS clients; with --tls-key, clients may speak TLS",
     [](Config &c, const std::string &v) { c.tls_cert = v; return wire::Status::OK(); }},
    {"--tls-key", "FILE", nullptr, nullptr, "the private key (PEM) of --tls-cert",
     [](Config &c, const std::string &v) { c.tls_key = v; return wire::Status::OK(); }},
    {"--tls-ca", "FILE", nullptr, "none: no client certificates asked for",
     "the CA that client certificates must chain to; a client that offers one is verified against it",
     [](Config &c, const std::string &v) { c.tls_ca = v; return wire::Status::OK(); }},
    {"--require-tls", nullptr, nullptr, nullptr, "refuses a plain connection with a failure that says TLS=1 is needed",
     [](Config &c, const std::string &) {
       c.require_tls = true;
       return wire::Status::OK();
     }},
    {"--check", "FILE...", nullptr, nullptr,
     "checks repository, users and gateway rules files, prints what is wrong, and exits; every argument after it is a file",
     [](Config &c, const std::string &v) {
       // Adds to the list where other setters overwrite, because the parser calls this once for
       // each file.
       c.check_files.push_back(v);
       return wire::Status::OK();
     }},
    {"--hash-password", nullptr, nullptr, nullptr,
     "reads a password on stdin, prints its salted hash for the users file, exits",
     [](Config &c, const std::string &) {
       c.hash_password = true;
       return wire::Status::OK();
     }},
    {"--cost", "interactive|min", "interactive", nullptr, "with --hash-password: the hash's cost; min only for test users",
     [](Config &c, const std::string &v) {
       // Parsed only to validate the name; the Config keeps the text, which has to be parsed again
       // where the cost is used.
       HashCost cost;
       if (!parse_hash_cost(v, cost)) return wrong("--cost must be interactive or min, not " + v);
       c.hash_cost = v;
       return wire::Status::OK();
     }},
    {"--help", nullptr, nullptr, nullptr, "prints this text and exits",
     [](Config &c, const std::string &) {
       c.help = true;
       return wire::Status::OK();
     }},
    {"--help-markdown", nullptr, nullptr, nullptr, "prints the flags as the Markdown table of docs/partner.md, exits",
     [](Config &c, const std::string &) {
       c.help_markdown = true;
       return wire::Status::OK();
     }},
};

// The match is exact, so "--port=80" is an unknown flag: a value has to be an argument of its own.
// The pointer leads into the static table and must not be freed.
const Flag *find_flag(const std::string &name) {
  for (const auto &f : FLAGS)
    if (name == f.name) return &f;
  return nullptr;
}

std::string head_of(const Flag &f) { return std::string(f.name) + (f.argument ? std::string(" ") + f.argument : ""); }

std::string help_of(const Flag &f) { return std::string(f.help) + (f.more_help ? f.more_help() : std::string()); }

// What a reader sees as the default: "7d", "0 (a free port, ...)", "none: ...".
std::string default_of(const Flag &f) {
  // Switches and --check have no value to show, so they read as off until given.
  if (!f.argument || std::strcmp(f.argument, "FILE...") == 0) return "off";
  // Four cases follow: value and note give "0 (answers at once)", a value alone "7d", a note alone
  // "required", and neither "none".
  std::string value = f.default_value ? f.default_value : "";
  if (!f.default_note) return value.empty() ? "none" : value;
  return value.empty() ? f.default_note : value + " (" + f.default_note + ")";
}

}  // namespace

// Builds the path from where the executable lies, not from the working directory:
// /opt/bin/rfc-partner gives /opt/bin/../share/tolvex/repository.json. Whether that file exists is
// not checked.
std::string default_repository_file() {
  char exe[PATH_MAX];
  // readlink() writes no terminator, so the string is made from the returned length. When it
  // fails, the name in the next line leads to a path relative to the working directory.
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string("./rfc-partner");
  dir = dir.substr(0, dir.rfind('/') + 1);
  return dir + "../share/tolvex/repository.json";
}

// Copies the profile into out on an exact match; otherwise out keeps what it had, so a refused
// --profile changes nothing.
bool find_profile(const std::string &name, Profile &out) {
  for (const auto &p : PROFILES)
    if (p.name == name) {
      out = p;
      return true;
    }
  return false;
}

std::string profile_names() {
  std::string names;
  for (const auto &p : PROFILES) names += (names.empty() ? "" : ", ") + p.name;
  return names;
}

// Reads tables that are filled during this file's static initialisation, so no static object of
// another file may construct a Config.
Config::Config() {
  for (const auto &f : FLAGS) {
    // Flags without a default are skipped, and their fields keep the initial values of the class.
    if (!f.default_value) continue;
    wire::Status set = f.set(*this, f.default_value);
    // A default that its own setter refuses is a fault of the table; the tests set every one.
    if (!set.ok()) throw std::logic_error("default of " + std::string(f.name) + ": " + set.text());
  }
}

std::string usage() {
  std::string text =
      "usage: rfc-partner --users FILE [flags]    serves until SIGTERM or SIGINT\n"
      "       rfc-partner --check FILE...         checks repository, users and gateway rules files\n"
      "       rfc-partner --hash-password         reads a password on stdin, prints its hash\n\nflags:\n";
  for (const auto &f : FLAGS) {
    // The help starts in column 24: "  --port N" has 10 characters and gets 14 spaces. A longer
    // head, such as that of --max-repository-bytes with 30, gets a single space; the size test
    // also keeps the unsigned subtraction from wrapping.
    std::string head = "  " + head_of(f);
    text += head + std::string(head.size() < 24 ? 24 - head.size() : 1, ' ') + help_of(f) + "\n" +
            std::string(24, ' ') + "default: " + default_of(f) + "\n";
  }
  return text;
}

std::string flags_markdown() {
  // A | inside a cell would end it.
  auto cell = [](std::string text) {
    // Each bar becomes two characters, and the step of 2 passes both. A step of 1 would find the
    // same bar again and never end. The argument "interactive|min" of --cost needs this.
    for (std::size_t at = 0; (at = text.find('|', at)) != std::string::npos; at += 2) text.replace(at, 1, "\\|");
    return text;
  };
  std::string text = "| flag | default | meaning |\n|---|---|---|\n";
  for (const auto &f : FLAGS)
    text += "| `" + cell(head_of(f)) + "` | " + cell(default_of(f)) + " | " + cell(help_of(f)) + " |\n";
  return text;
}

// Expects c with its defaults set, and lets a later flag override an earlier one. The first error
// ends the parsing, with c partly filled and hash_mode not yet written.
wire::Status parse_arguments(int argc, char **argv, Config &c, bool &hash_mode) {
  bool cost_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const Flag *flag = find_flag(a);
    if (!flag) return wrong("unknown flag " + a + " (rfc-partner --help lists them)");
    // Remembered apart, because c.hash_cost holds a default and cannot tell whether the flag was
    // given.
    cost_given = cost_given || a == "--cost";
    wire::Status set;
    if (!flag->argument) {
      set = flag->set(c, std::string());
    } else if (std::strcmp(flag->argument, "FILE...") == 0) {
      // Takes the rest of the command line.
      if (i + 1 >= argc) return wrong(a + " needs at least one file");
      while (++i < argc && set.ok()) set = flag->set(c, argv[i]);
    } else {
      // The next argument is the value whatever it looks like, even when it starts with two
      // dashes.
      if (i + 1 >= argc) return wrong("missing value for " + a + " (" + flag->argument + ")");
      set = flag->set(c, argv[++i]);
    }
    if (!set.ok()) return set;
    // What follows a help flag is not read, so a mistake there does not keep the help from being
    // shown. A mistake before it is still reported.
    if (c.help || c.help_markdown) break;
  }
  hash_mode = c.hash_password;
  // A cost on its own would read as if the partner checked logons more cheaply.
  if (cost_given && !hash_mode && !c.help && !c.help_markdown)
    return wrong("--cost is taken with --hash-password only: it sets the cost of the hash that it prints");
  // Only a partner that is to serve needs users; hashing, checking files and both help flags do
  // without.
  if (!hash_mode && !c.help && !c.help_markdown && c.check_files.empty() && c.users_file.empty())
    return wrong("--users is required (rfc-partner --help lists every flag)");
  return wire::Status::OK();
}

}  // namespace partner
