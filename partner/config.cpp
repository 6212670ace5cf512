#include "partner/config.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wire/frame.h"
#include "wire/types.h"

namespace partner {
namespace {

const Profile PROFILES[] = {
    {"31I", "31I", "31I", false},  {"40B", "40B", "40B", false}, {"45B", "45B", "45B", false},
    {"46C", "46C", "46D", false},  {"700", "700", "721", false}, {"unicode", "700", "721", true},
    // A system that will not describe itself: clients fall back to their defaults.
    {"noinfo", "46C", "46D", false, true},
};

// Every flag, with what its value is and its default: --help prints this
// table, and the parser knows no flag that is not in it.
struct Flag {
  const char *name;
  const char *value;  // nullptr: the flag takes no value
  const char *default_text;
  const char *meaning;
};

const Flag FLAGS[] = {
    {"--users", "FILE", "none; required", "the users file: user, client and password hash of each user"},
    {"--host", "ADDR", "127.0.0.1", "the IPv4 address to listen on"},
    {"--port", "N", "0 (a free port, printed on stdout)", "the TCP port to listen on"},
    {"--port-file", "FILE", "none", "also writes the port it listens on to FILE"},
    {"--repository", "FILE", "none (the built-in modules only)",
     "a team's repository file, added to the built-in modules: structures, modules, answers, served_by, include"},
    {"--tid-store", "FILE", "none (kept in memory, lost at exit)",
     "the SQLite file of executed transaction IDs, so that a restart repeats no transaction"},
    {"--tid-retention", "DURATION", "7d",
     "how long an executed TID stays done, confirmed or not: seconds, or a number with m, h or d"},
    {"--tid-max", "N", "1000000", "how many executed TIDs are kept at most; beyond it the oldest go first"},
    {"--log-calls", "FILE", "none (no call log)", "appends one JSON line for every call it serves"},
    {"--ticket-key", "FILE", "none (a key that lives as long as the process)",
     "the key that signs logon tickets; made, mode 0600, when FILE does not exist"},
    {"--profile", "NAME", "700", "the system it pretends to be, one of: "},
    {"--sysid", "SID", "TVX", "the system ID it reports"},
    {"--sysnr", "NN", "00", "the system number it reports"},
    {"--max-frame", "BYTES", "", "the largest frame it accepts, and the largest answer"},
    {"--tls-cert", "FILE", "none (plain connections only)",
     "the certificate (PEM, chain after it) it shows to TLS clients; with --tls-key, clients may speak TLS"},
    {"--tls-key", "FILE", "none", "the private key (PEM) of --tls-cert"},
    {"--tls-ca", "FILE", "none (no client certificates asked for)",
     "the CA that client certificates must chain to; a client that offers one is verified against it"},
    {"--require-tls", nullptr, "off", "refuses a plain connection with a failure that says TLS=1 is needed"},
    {"--check", "FILE...", "off", "checks repository and users files, prints what is wrong, and exits"},
    {"--hash-password", nullptr, "off", "reads a password on stdin, prints its salted hash for the users file, exits"},
    {"--cost", "interactive|min", "interactive", "with --hash-password: the hash's cost; min only for test users"},
    {"--help", nullptr, "off", "prints this text and exits"},
};

const Flag *find_flag(const std::string &name) {
  for (const auto &f : FLAGS)
    if (name == f.name) return &f;
  return nullptr;
}

bool number(const std::string &text, unsigned long long max, unsigned long long &out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) return false;
  out = std::strtoull(text.c_str(), nullptr, 10);
  return out <= max;
}

// A count of seconds, or of minutes, hours or days with the suffix m, h or d.
bool duration(const std::string &text, std::int64_t &seconds) {
  std::size_t digits = text.find_first_not_of("0123456789");
  std::string unit = digits == std::string::npos ? "" : text.substr(digits);
  unsigned long long scale = unit.empty() || unit == "s" ? 1 : unit == "m" ? 60 : unit == "h" ? 3600 : unit == "d" ? 86400 : 0;
  unsigned long long n = 0;
  if (scale == 0 || !number(text.substr(0, digits), INT64_MAX / scale, n)) return false;
  seconds = static_cast<std::int64_t>(n * scale);
  return true;
}

// A command line that is wrong is the caller's fault: the program's group.
wire::Status wrong(std::string text) { return wire::Status(wire::GROUP_PROGRAM, std::move(text)); }

}  // namespace

std::string default_repository_file() {
  char exe[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string("./rfc-partner");
  dir = dir.substr(0, dir.rfind('/') + 1);
  return dir + "../share/tolvex/repository.json";
}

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

std::string usage() {
  std::string text =
      "usage: rfc-partner --users FILE [flags]    serves until SIGTERM or SIGINT\n"
      "       rfc-partner --check FILE...         checks repository and users files\n"
      "       rfc-partner --hash-password         reads a password on stdin, prints its hash\n\nflags:\n";
  for (const auto &f : FLAGS) {
    std::string head = std::string("  ") + f.name + (f.value ? std::string(" ") + f.value : std::string());
    std::string meaning = f.meaning, default_text = f.default_text;
    if (head == "  --profile NAME") meaning += profile_names();
    if (head == "  --max-frame BYTES")
      default_text = std::to_string(wire::DEFAULT_MAX_FRAME) + " (" +
                     std::to_string(wire::DEFAULT_MAX_FRAME / (1024 * 1024)) + " MiB)";
    text += head + std::string(head.size() < 24 ? 24 - head.size() : 1, ' ') + meaning + "\n" +
            std::string(24, ' ') + "default: " + default_text + "\n";
  }
  return text;
}

wire::Status parse_arguments(int argc, char **argv, Config &c, bool &hash_mode) {
  hash_mode = false;
  find_profile("700", c.profile);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const Flag *flag = find_flag(a);
    if (!flag) return wrong("unknown flag " + a + " (rfc-partner --help lists them)");
    if (a == "--hash-password") {
      hash_mode = true;
      continue;
    }
    if (a == "--require-tls") {
      c.require_tls = true;
      continue;
    }
    if (a == "--help") {
      c.help = true;
      return wire::Status();
    }
    if (a == "--check") {
      c.check_files.assign(argv + i + 1, argv + argc);
      if (c.check_files.empty()) return wrong("--check needs at least one file");
      return wire::Status();
    }
    if (i + 1 >= argc) return wrong("missing value for " + a + " (" + flag->value + ")");
    std::string v = argv[++i];
    unsigned long long n = 0;
    if (a == "--host") c.host = v;
    else if (a == "--port") {
      if (!number(v, 65535, n)) return wrong("--port must be 0 to 65535, not " + v);
      c.port = static_cast<int>(n);
    } else if (a == "--port-file") c.port_file = v;
    else if (a == "--users") c.users_file = v;
    else if (a == "--ticket-key") c.ticket_key_file = v;
    else if (a == "--repository") c.repository_file = v;
    else if (a == "--tid-store") c.tid_store = v;
    else if (a == "--tid-retention") {
      if (!duration(v, c.tid_limits.retention_s)) {
        return wrong("--tid-retention takes seconds, or a number with m, h or d (7d), not " + v);
      }
    } else if (a == "--tid-max") {
      if (!number(v, INT64_MAX, n) || n == 0) return wrong("--tid-max takes a number of TIDs of at least 1, not " + v);
      c.tid_limits.max_count = static_cast<std::int64_t>(n);
    } else if (a == "--log-calls") c.call_log = v;
    else if (a == "--tls-cert") c.tls_cert = v;
    else if (a == "--tls-key") c.tls_key = v;
    else if (a == "--tls-ca") c.tls_ca = v;
    else if (a == "--sysid") c.sysid = v;
    else if (a == "--sysnr") c.sysnr = v;
    else if (a == "--cost") c.hash_cost = v;
    else if (a == "--max-frame") {
      if (!number(v, UINT32_MAX, n) || n == 0) {
        return wrong("--max-frame must be a number of bytes, 1 to 4294967295, not " + v);
      }
      c.max_frame = static_cast<std::uint32_t>(n);
    } else if (a == "--profile") {
      if (!find_profile(v, c.profile)) return wrong("unknown profile " + v + " (known: " + profile_names() + ")");
    }
  }
  if (!hash_mode && c.users_file.empty()) return wrong("--users is required (rfc-partner --help lists every flag)");
  return wire::Status();
}

}  // namespace partner
