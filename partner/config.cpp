#include "partner/config.h"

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
    "                   [--profile NAME] [--sysid SID] [--sysnr NN] [--max-frame BYTES]\n"
    "       rfc-partner --hash-password   (reads a password on stdin, prints its hash)\n";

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
    else if (a == "--sysid") c.sysid = v;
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
