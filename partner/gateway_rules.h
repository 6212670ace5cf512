// Who may use the gateway: which program IDs may be registered from where,
// who may cancel a registration, and who may reach a program, through TPNAME
// or a module served_by it.
//
// The rules file (--gateway-rules FILE) is JSON:
//   {"programs": [{"program": "SRVLOG*",
//                  "register": {"addresses": ["10.1.2.0/24"], "certificates": ["srvlog.example.org"]},
//                  (a DNS name; "cn:NAME", "ip:ADDRESS", "email:NAME", "uri:NAME" for the others)
//                  "call": {"addresses": ["127.0.0.1"], "users": ["DEVELOPER"]},
//                  "cancel": {"users": ["OPERATOR"]}}]}
// The first entry whose program pattern matches a program ID decides; what
// no entry allows is refused. Without a file the partner allows everything
// from loopback and nothing from elsewhere.
#ifndef TOLVEX_PARTNER_GATEWAY_RULES_H
#define TOLVEX_PARTNER_GATEWAY_RULES_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "wire/status.h"

namespace partner {

// Who asks: the connection's address, its client certificate's subject,
// common names and SANs, each with its type ("CN:", "DNS:", "IP:", "email:",
// "URI:"; empty without TLS), and the user it logged on as (empty when none).
struct Peer {
  std::string address;
  std::vector<std::string> certificate_names;
  std::string user;
  // The same registrant: the same certificate when either has one, else the
  // same address.
  bool same_registrant(const Peer &other) const;
};

// An IPv4 or IPv6 address or network ("10.0.0.0/8", "fd00::/8");
// "127.0.0.1" is a /32, "::1" a /128. An IPv4 address mapped into IPv6
// (::ffff:10.1.2.3, as a dual-stack listener sees it) is that IPv4 address.
struct Network {
  bool v6 = false;
  unsigned char base[16] = {}, mask[16] = {};
  static bool parse(const std::string &text, Network &out);
  bool contains(const std::string &address) const;
};

// An address as the partner names it (in its log, its rules and its
// throttle): IPv4 mapped into IPv6 as IPv4, IPv6 in its shortest form.
// Text that is no address stays as it is.
std::string canonical_address(const std::string &address);

class GatewayRules {
 public:
  // Everything from loopback, nothing from elsewhere.
  GatewayRules();
  // Replaces the rules by the file's; a failure names the file, the entry
  // and what is wrong (an unknown key by its name), and keeps the rules.
  wire::Status load(const std::string &path);
  wire::Status parse(const std::string &json, const std::string &where);
  bool from_file() const { return from_file_; }
  std::size_t size() const { return rules_.size(); }

  bool may_register(const std::string &program, const Peer &peer) const;
  bool may_call(const std::string &program, const Peer &peer) const;
  // A logged-on user given the right cancels every registration of the
  // program; a registrant, whoever may register it, cancels its own.
  bool may_cancel_all(const std::string &program, const Peer &peer) const;

 private:
  // A pattern for one certificate name of one type: "DNS:" unless the rule
  // wrote "cn:" (or "CN="), "ip:", "email:" or "uri:" before it.
  struct NamePattern {
    std::string type, pattern;
    bool matches(const std::string &typed_name) const;
  };
  struct Who {
    std::vector<Network> addresses;
    std::vector<NamePattern> certificates;
    std::vector<std::string> users;         // upper case
    bool admits(const Peer &peer) const;
  };
  struct Rule {
    std::string program;  // a pattern: * and ? as in file names
    Who register_, call, cancel;
  };
  const Rule *find(const std::string &program) const;
  // The rules file's parts; a refusal says where in the file it stands.
  static wire::Status read_rule(const nlohmann::json &entry, std::string at, Rule &rule);
  static wire::Status read_part(const nlohmann::json &entry, const char *name, const std::string &at,
                                std::initializer_list<const char *> keys, Who &who);
  static wire::Status read_value(const std::string &list, const std::string &value, const std::string &in, Who &who);
  std::vector<Rule> rules_;
  bool from_file_ = false;
};

// Shell-style pattern: * any run of characters, ? any one.
bool matches_pattern(const std::string &pattern, const std::string &text);

}  // namespace partner

#endif
