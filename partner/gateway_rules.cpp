/*
 * Decides who may register, call or cancel a server program, from a list of rules keyed by
 * patterns of program IDs. Rules come from JSON: load reads the file and parse works down through
 * read_rule, read_part and read_value, with the first failure passed back up as a message saying
 * where it stands. A question takes the opposite road: find picks one rule, and that rule's Who
 * tests the peer's address, certificate names or user. Nothing here takes a lock, so the rules
 * must be in place before other threads ask.
 */
#include "partner/gateway_rules.h"

#include <arpa/inet.h>
#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "partner/failure.h"
#include "partner/users.h"

namespace partner {
namespace {

// An address as 4 (IPv4) or 16 bytes; an IPv4 address mapped into IPv6 is
// its 4. Brackets around IPv6 are allowed.
bool address_bytes(std::string text, unsigned char out[16], bool &v6) {
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) == 1) {
    std::memcpy(out, &a, 4);
    v6 = false;
    return true;
  }
  in6_addr a6{};
  if (::inet_pton(AF_INET6, text.c_str(), &a6) != 1) return false;
  if (IN6_IS_ADDR_V4MAPPED(&a6)) {
    std::memcpy(out, a6.s6_addr + 12, 4);
    v6 = false;
    return true;
  }
  std::memcpy(out, a6.s6_addr, 16);
  v6 = true;
  return true;
}

}  // namespace

// With no flags set, * also spans dots and slashes, case matters, and [...] and backslash are
// special too. An fnmatch error counts as no match.
bool matches_pattern(const std::string &pattern, const std::string &text) {
  return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

std::string canonical_address(const std::string &address) {
  unsigned char bytes[16];
  bool v6 = false;
  if (!address_bytes(address, bytes, v6)) return address;
  char text[INET6_ADDRSTRLEN] = "";
  ::inet_ntop(v6 ? AF_INET6 : AF_INET, bytes, text, sizeof text);
  return text;
}

// Takes an address with or without a prefix length; without one the whole width counts, so it
// stands for a single host. out is written on success only.
bool Network::parse(const std::string &text, Network &out) {
  std::size_t slash = text.find('/');
  Network n;
  if (!address_bytes(text.substr(0, slash), n.base, n.v6)) return false;
  const int width = n.v6 ? 128 : 32;
  int bits = width;
  if (slash != std::string::npos) {
    std::string b = text.substr(slash + 1);
    // Checked before std::stoi, which would throw on an empty text or a huge number and would
    // accept a sign.
    if (b.empty() || b.size() > 3 || b.find_first_not_of("0123456789") != std::string::npos) return false;
    bits = std::stoi(b);
    if (bits > width) return false;
  }
  for (int i = 0; i < width / 8; ++i) {
    int here = std::min(8, std::max(0, bits - 8 * i));
    n.mask[i] = static_cast<unsigned char>(here == 0 ? 0 : 0xFF << (8 - here));
    // contains compares masked address bytes with base directly, so host bits left in base would
    // make the network match nothing.
    n.base[i] &= n.mask[i];
  }
  out = n;
  return true;
}

bool Network::contains(const std::string &address) const {
  unsigned char a[16];
  bool is_v6 = false;
  if (!address_bytes(address, a, is_v6) || is_v6 != v6) return false;
  for (int i = 0; i < (v6 ? 16 : 4); ++i)
    if ((a[i] & mask[i]) != base[i]) return false;
  return true;
}

namespace {

// The types a rule may name and how the stream marks them; a rule's type is
// written in any case, "CN=" as the subject prints it.
const struct {
  const char *rule, *name;
} NAME_TYPES[] = {{"dns:", "DNS:"}, {"cn:", "CN:"}, {"cn=", "CN:"}, {"ip:", "IP:"}, {"email:", "email:"}, {"uri:", "URI:"}};

// Only text is folded to lower case, so prefix must be lower case already, as the rule column of
// NAME_TYPES is.
bool starts_with_nocase(const std::string &text, const char *prefix) {
  std::size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

// The type must match exactly before the pattern is tried: type "DNS:" with pattern "*.shop" takes
// "DNS:a.shop" but not "CN:a.shop".
bool GatewayRules::NamePattern::matches(const std::string &typed_name) const {
  if (typed_name.compare(0, type.size(), type) != 0) return false;
  // The whole value counts: one that holds a NUL would be cut short by any
  // C string comparison, so it matches nothing.
  const std::string value = typed_name.substr(type.size());
  return value.find('\0') == std::string::npos && matches_pattern(pattern, value);
}

// Once either side has certificate names, they alone decide; a peer with a certificate and one
// without differ even at the same address.
bool Peer::same_registrant(const Peer &other) const {
  if (!certificate_names.empty() || !other.certificate_names.empty())
    return certificate_names == other.certificate_names;
  return address == other.address;
}

// The lists are alternatives: one hit in any of them is enough. With all three empty nobody is
// admitted, which is how a part left out of a rule refuses everyone.
bool GatewayRules::Who::admits(const Peer &peer) const {
  for (const auto &n : addresses)
    if (n.contains(peer.address)) return true;
  for (const auto &pattern : certificates)
    for (const auto &name : peer.certificate_names)
      if (pattern.matches(name)) return true;
  if (!peer.user.empty())
    for (const auto &u : users)
      if (u == canonical_user_name(peer.user)) return true;
  return false;
}

// The rules until parse succeeds: any program may be registered and called from loopback
// addresses. The cancel part stays empty, so may_cancel_all refuses everyone.
GatewayRules::GatewayRules() {
  Rule loopback;
  loopback.program = "*";
  Network lo, lo6;
  Network::parse("127.0.0.0/8", lo);
  Network::parse("::1", lo6);
  loopback.register_.addresses = {lo, lo6};
  loopback.call.addresses = {lo, lo6};
  rules_.push_back(loopback);
}

// The first match in list order decides alone, so a "*" entry hides those after it, and specific
// patterns must come before general ones. With no match the result is null, which the may_ methods
// turn into a refusal.
const GatewayRules::Rule *GatewayRules::find(const std::string &program) const {
  for (const auto &r : rules_)
    if (matches_pattern(r.program, program)) return &r;
  return nullptr;
}

bool GatewayRules::may_register(const std::string &program, const Peer &peer) const {
  const Rule *r = find(program);
  // A registration is a program's, not a user's: only where it comes from counts.
  Peer anonymous = peer;
  anonymous.user.clear();
  return r && r->register_.admits(anonymous);
}

bool GatewayRules::may_call(const std::string &program, const Peer &peer) const {
  const Rule *r = find(program);
  return r && r->call.admits(peer);
}

bool GatewayRules::may_cancel_all(const std::string &program, const Peer &peer) const {
  const Rule *r = find(program);
  if (!r || peer.user.empty()) return false;
  // A peer holding nothing but the user, so that neither its address nor its certificate can admit
  // it.
  Peer user_only;
  user_only.user = peer.user;
  return r->cancel.admits(user_only);
}

wire::Status GatewayRules::load(const std::string &path) {
  std::ifstream in(path);
  if (!in) return failed("cannot read gateway rules file " + path);
  std::stringstream text;
  text << in.rdbuf();
  return parse(text.str(), "gateway rules file " + path);
}

namespace {

// The first key of object that is not among known; empty when none.
std::string unknown_key(const nlohmann::json &object, std::initializer_list<const char *> known) {
  for (auto it = object.begin(); it != object.end(); ++it)
    if (std::none_of(known.begin(), known.end(), [&](const char *k) { return it.key() == k; })) return it.key();
  return std::string();
}

}  // namespace

// One value of a list of addresses, certificate patterns or users; in says
// where it stands, for a refusal.
wire::Status GatewayRules::read_value(const std::string &list, const std::string &value, const std::string &in,
                                      Who &who) {
  // read_part has already refused keys the part may not hold, so the last branch can only be
  // "users".
  if (list == "addresses") {
    Network n;
    if (!Network::parse(value, n))
      return failed(in + ": " + value + " is not an IPv4 or IPv6 address or network (such as 10.0.0.0/8 or fd00::/8)");
    who.addresses.push_back(n);
  } else if (list == "certificates") {
    // A value without a known type prefix is a DNS name: "build.local" stays as it is under
    // "DNS:", while "CN=Build*" becomes type "CN:" with pattern "Build*". No prefix in the table
    // begins another, so at most one entry applies.
    NamePattern name{"DNS:", value};
    for (const auto &t : NAME_TYPES)
      if (starts_with_nocase(value, t.rule)) name = NamePattern{t.name, value.substr(std::strlen(t.rule))};
    // Catches a bare prefix too: "cn:" leaves an empty pattern.
    if (name.pattern.empty() || name.pattern.find('\0') != std::string::npos)
      return failed(in + ": certificate name \"" + value + "\" is empty or holds a NUL");
    who.certificates.push_back(name);
  } else {
    // Stored in canonical form because admits compares it with the peer's canonical name.
    who.users.push_back(canonical_user_name(value));
  }
  return wire::Status::OK();
}

// One part of an entry ("register", "call" or "cancel"): lists of the keys
// it may hold.
wire::Status GatewayRules::read_part(const nlohmann::json &entry, const char *name, const std::string &at,
                                     std::initializer_list<const char *> keys, Who &who) {
  if (!entry.contains(name)) return wire::Status::OK();
  const nlohmann::json &p = entry[name];
  std::string in = at + ", \"" + name + "\"";
  if (!p.is_object()) return failed(in + " is not an object");
  std::string unknown = unknown_key(p, keys);
  if (!unknown.empty()) return failed(in + ": unknown key \"" + unknown + "\"");
  for (auto it = p.begin(); it != p.end(); ++it) {
    if (!it.value().is_array()) return failed(in + ": \"" + it.key() + "\" must be a list of strings");
    for (const auto &v : it.value()) {
      // The type test comes first, since get<std::string> throws on a value that is not a string.
      if (!v.is_string() || v.get<std::string>().empty())
        return failed(in + ": \"" + it.key() + "\" must be a list of non-empty strings");
      wire::Status read = read_value(it.key(), v.get<std::string>(), in, who);
      if (!read.ok()) return read;
    }
  }
  return wire::Status::OK();
}

wire::Status GatewayRules::read_rule(const nlohmann::json &entry, std::string at, Rule &rule) {
  if (!entry.is_object()) return failed(at + " is not an object");
  // contains must come before the lookup: on a const object, operator[] requires the key to exist.
  if (!entry.contains("program") || !entry["program"].is_string() || entry["program"].get<std::string>().empty())
    return failed(at + " has no \"program\" (a program ID or a pattern with * and ?)");
  rule.program = entry["program"].get<std::string>();
  at += " (program " + rule.program + ")";
  // A misspelled key fails the load instead of silently dropping the part it was meant to be.
  std::string extra = unknown_key(entry, {"program", "register", "call", "cancel"});
  if (!extra.empty()) return failed(at + ": unknown key \"" + extra + "\"");
  // Each part has its own allowed keys: users count for calling and cancelling, not for
  // registering. The first part that fails skips the rest, so its message is the one returned.
  wire::Status ok = read_part(entry, "register", at, {"addresses", "certificates"}, rule.register_);
  if (ok.ok()) ok = read_part(entry, "call", at, {"addresses", "certificates", "users"}, rule.call);
  if (ok.ok()) ok = read_part(entry, "cancel", at, {"users"}, rule.cancel);
  return ok;
}

wire::Status GatewayRules::parse(const std::string &json, const std::string &where) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(json);
  } catch (const nlohmann::json::parse_error &e) {
    return failed(where + " is not valid JSON (at byte " + std::to_string(e.byte) + ")");
  }
  if (!doc.is_object() || !doc.contains("programs") || !doc["programs"].is_array())
    return failed(where + ": needs a \"programs\" list");
  std::string extra = unknown_key(doc, {"programs"});
  if (!extra.empty()) return failed(where + ": unknown key \"" + extra + "\"");
  // Collected apart and moved into rules_ only after every entry was read, so a failed parse
  // leaves the earlier rules in force. An empty "programs" list is accepted and leaves no rule,
  // which refuses everything.
  std::vector<Rule> rules;
  std::size_t number = 0;
  for (const auto &entry : doc["programs"]) {
    Rule rule;
    wire::Status read = read_rule(entry, where + ": entry " + std::to_string(++number), rule);
    if (!read.ok()) return read;
    rules.push_back(std::move(rule));
  }
  rules_ = std::move(rules);
  from_file_ = true;
  return wire::Status::OK();
}

}  // namespace partner
