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

// What the flags set. Every value a flag sets starts at that flag's default,
// which lives in the flags table (config.cpp) and nowhere else: the
// constructor gives each default to its flag's setter.
struct Config {
  Config();
  std::string host;
  int port;  // 0: a free port, reported on stdout and in port_file
  std::string port_file;
  std::string users_file;
  std::string ticket_key_file;  // empty: a key that lives as long as the process
  std::string repository_file;
  std::uint64_t max_repository_bytes;  // the largest repository file, included ones too
  std::string tid_store;
  TidStore::Limits tid_limits;  // how long and how many executed TIDs are kept
  std::string sysid;
  std::string sysnr;
  Profile profile;
  std::uint32_t max_frame;
  std::uint64_t memory_budget;  // what the frames of all sessions may hold together
  int latency_ms;  // every answer waits this long before it goes out
  int ticket_lifetime_s = 8 * 3600;
  int idle_timeout_s;     // a logged-on session that sends nothing is closed after it
  std::string hash_cost;  // --hash-password --cost
  std::string call_log;   // empty: no call log
  std::string gateway_rules;  // empty: loopback only
  int gateway_spin_us;        // a server's loop polls this long for its answer while CPUs are idle
  // The control plane (admin.h): where it listens (empty: off), the file of
  // its bearer token, the addresses beyond loopback that may reach it, and a
  // file that gets its port.
  std::string admin_host;
  int admin_port = -1;
  std::string admin_token_file;
  std::vector<std::string> admin_allow;  // IPv4 addresses or ADDR/BITS
  std::string admin_port_file;
  bool stop_with_stdin = false;  // stops when stdin reaches its end (the parent is gone)
  // TLS: the certificate and key it shows, the CA of client certificates,
  // and whether a plain connection is refused.
  std::string tls_cert, tls_key, tls_ca;
  bool require_tls = false;
  // Modes other than serving.
  bool help = false;
  bool help_markdown = false;
  bool hash_password = false;
  std::vector<std::string> check_files;
};

// The repository used without --repository: share/tolvex/repository.json
// beside the binary's bin/ directory (as cmake --install lays it out, and as
// the build tree mirrors it).
std::string default_repository_file();

// Parses the command line; a failure's text says what is wrong.
wire::Status parse_arguments(int argc, char **argv, Config &config, bool &hash_mode);
// Every flag with its value, meaning and default: --help's text, and the
// Markdown table that docs/partner.md holds (--help-markdown).
std::string usage();
std::string flags_markdown();

// The longest a scripted answer's delay_ms or --latency-ms may be.
constexpr int MAX_DELAY_MS = 600000;

}  // namespace partner

#endif
