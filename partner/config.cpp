#include "config.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace partner {
namespace {

const Profile PROFILES[] = {
    {"31I", "31I", "31I", false},  {"40B", "40B", "40B", false}, {"45B", "45B", "45B", false},
    {"46C", "46C", "46D", false},  {"700", "700", "721", false}, {"unicode", "700", "721", true},
    // A system that will not describe itself: clients fall back to their defaults.
    {"noinfo", "46C", "46D", false, true},
};

const char *USAGE =
    "usage: rfc-partner [--host ADDR] [--port N] [--port-file FILE] --users FILE\n"
    "                   [--ticket-key FILE] [--repository FILE] [--tid-store FILE]\n"
    "                   [--tid-retention DURATION] [--tid-max N]\n"
    "                   [--profile NAME] [--sysid SID] [--sysnr NN] [--max-frame BYTES]\n"
    "       rfc-partner --hash-password   (reads a password on stdin, prints its hash)\n";

// A count of seconds, or of minutes, hours or days with the suffix m, h or d.
bool parse_duration(const std::string &text, std::int64_t &seconds) {
  char *end = nullptr;
  errno = 0;
  long long n = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || errno != 0) return false;
  std::string unit(end);
  long long scale = unit.empty() || unit == "s" ? 1 : unit == "m" ? 60 : unit == "h" ? 3600 : unit == "d" ? 86400 : 0;
  if (scale == 0 || n > INT64_MAX / scale) return false;
  seconds = n * scale;
  return true;
}

bool parse_count(const std::string &text, std::int64_t &n) {
  char *end = nullptr;
  errno = 0;
  n = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) && *end == '\0' && errno == 0;
}

}  // namespace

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

bool parse_arguments(int argc, char **argv, Config &c, std::string &error, bool &hash_mode) {
  hash_mode = false;
  find_profile("700", c.profile);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--hash-password") {
      hash_mode = true;
      continue;
    }
    if (a == "--help") {
      error = USAGE;
      return false;
    }
    if (i + 1 >= argc) {
      error = "missing value for " + a + "\n" + USAGE;
      return false;
    }
    std::string v = argv[++i];
    if (a == "--host") c.host = v;
    else if (a == "--port") c.port = std::atoi(v.c_str());
    else if (a == "--port-file") c.port_file = v;
    else if (a == "--users") c.users_file = v;
    else if (a == "--ticket-key") c.ticket_key_file = v;
    else if (a == "--repository") c.repository_file = v;
    else if (a == "--tid-store") c.tid_store = v;
    else if (a == "--tid-retention") {
      if (!parse_duration(v, c.tid_limits.retention_s)) {
        error = "--tid-retention takes seconds, or a number with m, h or d (7d), not " + v;
        return false;
      }
    } else if (a == "--tid-max") {
      if (!parse_count(v, c.tid_limits.max_count) || c.tid_limits.max_count < 1) {
        error = "--tid-max takes a number of TIDs of at least 1, not " + v;
        return false;
      }
    } else if (a == "--sysid") c.sysid = v;
    else if (a == "--sysnr") c.sysnr = v;
    else if (a == "--max-frame") c.max_frame = static_cast<std::uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
    else if (a == "--profile") {
      if (!find_profile(v, c.profile)) {
        error = "unknown profile " + v + " (known: " + profile_names() + ")";
        return false;
      }
    } else {
      error = "unknown option " + a + "\n" + USAGE;
      return false;
    }
  }
  if (!hash_mode && c.users_file.empty()) {
    error = std::string("--users is required\n") + USAGE;
    return false;
  }
  if (c.port < 0 || c.port > 65535) {
    error = "--port must be 0 to 65535";
    return false;
  }
  return true;
}

}  // namespace partner
