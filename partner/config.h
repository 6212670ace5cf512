// What one rfc-partner instance is: where it listens, who may log on, which
// system it pretends to be. Everything comes from flags and files.
#ifndef TOLVEX_PARTNER_CONFIG_H
#define TOLVEX_PARTNER_CONFIG_H

#include <cstdint>
#include <string>
#include <vector>

#include "partner/tid_store.h"
#include "wire/status.h"

namespace partner {

// The release and character type a partner reports, so that every
// release-dependent path of a client can be exercised.
struct Profile {
  std::string name;
  std::string release;  // e.g. "46C"
  std::string kernel;
  bool unicode = false;
  bool system_info_fails = false;  // RFC_SYSTEM_INFO answers a system failure
};

bool find_profile(const std::string &name, Profile &out);
std::string profile_names();

struct Config {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: a free port, reported on stdout and in port_file
  std::string port_file;
  std::string users_file;
  std::string ticket_key_file;  // empty: a key that lives as long as the process
  std::string repository_file;
  std::string tid_store;
  TidStore::Limits tid_limits;  // how long and how many executed TIDs are kept
  std::string sysid = "TVX";
  std::string sysnr = "00";
  Profile profile;
  std::uint32_t max_frame = 0;  // 0: the protocol's default
  int ticket_lifetime_s = 8 * 3600;
  std::string hash_cost = "interactive";  // --hash-password --cost
  std::string call_log;                   // empty: no call log
  // TLS: the certificate and key it shows, the CA of client certificates,
  // and whether a plain connection is refused.
  std::string tls_cert, tls_key, tls_ca;
  bool require_tls = false;
  // Modes other than serving.
  bool help = false;
  std::vector<std::string> check_files;
};

// The repository used without --repository: share/tolvex/repository.json
// beside the binary's bin/ directory (as cmake --install lays it out, and as
// the build tree mirrors it).
std::string default_repository_file();

// Parses the command line; a failure's text says what is wrong.
wire::Status parse_arguments(int argc, char **argv, Config &config, bool &hash_mode);
// Every flag with its value, meaning and default.
std::string usage();

}  // namespace partner

#endif
