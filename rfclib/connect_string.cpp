/*
 * Turns a login text of KEY=value pairs into an ordered list of pairs and a set of typed options,
 * driven by one table that gives each key its check, field, default and destination. Parsing
 * starts from the defaults and hands each pair to ConnectParams::add, which checks it, sets its
 * option and keeps the pair; conflicts between keys are judged once the whole text is read. Later
 * steps use both results: the options for values, and the pairs for whether a key was given at
 * all, which a default would hide. clear_secret_allowed takes the TLS settings that
 * read_tls_options fills, so those are read first.
 */
#include "rfclib/connect_string.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "rfc/rfc.h"
#include "wire/frame.h"
#include "wire/logon.h"
#include "wire/types.h"

namespace rfclib {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Empty text does not count as digits, so `TIMEOUT=` and `MAXANSWER=` are refused; so are signs,
// as in `+5` or `-1`.
bool all_digits(const std::string &s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Like the other checks below, returns nullptr for a value it takes, otherwise the phrase that
// ConnectParams::add puts after "must be": `TRACE=yes` gives "TRACE must be 0 or 1".
const char *zero_or_one(const std::string &v) { return v == "0" || v == "1" ? nullptr : "0 or 1"; }

// One letter or digit (E, D, 1), or a two-letter ISO code (EN, DE); empty
// leaves the choice to the remote system, as no LANG does.
const char *language(const std::string &v) {
  // The casts matter: the character functions are undefined for a negative char, which a byte
  // above 127 can be.
  bool ok = v.empty() || (v.size() == 1 && std::isalnum(static_cast<unsigned char>(v[0]))) ||
            (v.size() == 2 && std::isalpha(static_cast<unsigned char>(v[0])) &&
             std::isalpha(static_cast<unsigned char>(v[1])));
  return ok ? nullptr : "a language: one letter or digit (E, D), or a two-letter ISO code (EN, DE)";
}

const char *code_page(const std::string &v) {
  return valid_code_page(v) ? nullptr : "a code page of four digits (1100, 4110, ...)";
}

const char *seconds(const std::string &v) {
  // Six digits at most keep std::atoi within an int, and the same time in milliseconds too: 999999
  // seconds are 999999000 ms, below 2147483647. The length is tested before the conversion for
  // that reason.
  return all_digits(v) && v.size() <= 6 && std::atoi(v.c_str()) > 0 ? nullptr : "a positive number of seconds";
}

const char *answer_bytes(const std::string &v) {
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit result; 9999999999
  // converts exactly and is then refused by the upper bound. A malformed text becomes 0, which is
  // refused like a real 0.
  unsigned long long n = all_digits(v) && v.size() <= 10 ? std::strtoull(v.c_str(), nullptr, 10) : 0;
  return n != 0 && n <= UINT32_MAX ? nullptr : "a number of bytes, 1 to 4294967295";
}

}  // namespace

// The table is built on the first call and lives as long as the program, so pointers to its rows
// stay valid. A row gives the name, whether the value is secret, the check (nullptr takes any
// value), the option field, the default, who gets the pair, and the description. An empty default
// leaves the field as ConnectOptions initialises it, and a `{}` field stores nothing. Defaults do
// not pass through the check, so a new one must already have the form its field's conversion
// expects.
const LoginKeys &login_keys() {
  using O = ConnectOptions;
  namespace f = wire::logon;
  constexpr Sent local = Sent::local, partner = Sent::to_partner;
  static const LoginKeys keys = {
      {"ASHOST", false, nullptr, &O::ashost, "", local,
       "the host of the remote system (or of rfc-partner): a name, an IPv4 or an IPv6 address (`::1` or `[::1]`)"},
      {"SYSNR", false, nullptr, &O::sysnr, "00", local, "the system number NN; the port is then 33NN"},
      {"PORT", false, nullptr, &O::port, "", local, "a TCP port, in place of `SYSNR`"},
      {f::CLIENT, false, nullptr, &O::client, "", partner, "the client to log on to"},
      {f::USER, false, nullptr, &O::user, "", partner, "the user to log on as"},
      {f::PASSWD, true, nullptr, &O::passwd, "", partner,
       "the user's password; it never reaches a trace file, a log or an error text"},
      {f::LANG, false, language, &O::lang, "", partner,
       "the logon language: one letter or digit (`E`, `D`) or a two-letter ISO code (`EN`, `DE`); empty or not "
       "given, the remote system's default"},
      {"DEST", false, nullptr, &O::dest, "", local, "the destination's name, reported in the attributes"},
      {"TRACE", false, zero_or_one, &O::trace, "0", local,
       "`1` traces the connection (see `tolvex_set_trace`), `0` does not"},
      {"GWHOST", false, nullptr, &O::gwhost, "", local,
       "the gateway's host: a name, an IPv4 or an IPv6 address (`::1` or `[::1]`)"},
      {"GWSERV", false, nullptr, &O::gwserv, "gw00", local,
       "the gateway's service: a port, or `gwNN` for port 33NN"},
      {f::TPNAME, false, nullptr, &O::tpname, "", partner,
       "a program registered at the gateway: the calls go to that server program"},
      {"TIMEOUT", false, seconds, &O::timeout_s, std::to_string(RFC_DEFAULT_TIMEOUT_SECONDS), local,
       "seconds that a call may take as a whole: sending it, waiting, and receiving its answer, however slowly "
       "the answer comes; opening the connection (connect, TLS and logon together) waits at most 10 of them; the "
       "object API bounds a call with its discovery, and a commit with its resends, by it too"},
      {"MAXANSWER", false, answer_bytes, &O::max_answer, std::to_string(wire::DEFAULT_MAX_FRAME), local,
       "the bytes one answer may have, 1 to 4294967295; a larger answer fails with a message that names "
       "`MAXANSWER`"},
      {f::GETTICKET, false, zero_or_one, &O::get_ticket, "0", partner,
       "`1` asks for a logon ticket, read with `tolvex_get_ticket`; `0` does not"},
      {f::TICKET, true, nullptr, &O::ticket, "", partner,
       "logs on with such a ticket instead of a password, as the user and client that the ticket names: "
       "a login with a ticket names no `USER`, `CLIENT` or `PASSWD`"},
      {"CODEPAGE", false, code_page, &O::codepage, "1100", local,
       "the connection's code page, four digits (`1100`, `4110`, ...)"},
      {"TLS", false, zero_or_one, &O::tls, "0", local,
       "`1`: the connection speaks TLS, and the partner's certificate is checked by its chain and by the host "
       "name the login connects to; `0`: a plain connection. A password or ticket goes in clear only to a "
       "loopback address, or when the login says `TLS=0` itself"},
      {"TLS_CA", false, nullptr, &O::tls_ca, "", local,
       "with `TLS=1`: the CA file (PEM) the partner's certificate must chain to; not given, the system's CAs"},
      {"TLS_CERT", false, nullptr, &O::tls_cert, "", local,
       "with `TLS=1`: a client certificate (PEM) shown to the partner"},
      {"TLS_KEY", false, nullptr, &O::tls_key, "", local,
       "with `TLS_CERT`: the certificate's private key (PEM); not given, the `TLS_CERT` file"},
      {"TLS_VERIFY", false, zero_or_one, &O::tls_verify, "1", local,
       "with `TLS=1`: `0` checks neither the chain nor the host name, for tests only; `1` checks both"},
      {"TYPE", false, nullptr, {}, "", local,
       "taken so that logins written for other libraries open unchanged; it has no effect (`TPNAME` "
       "decides whether the calls go to a server program)"},
      {"SYSID", false, nullptr, {}, "", local,
       "taken so that logins written for other libraries open unchanged; it has no effect (the attributes "
       "report the remote system's own ID)"},
  };
  return keys;
}

// The comparison is exact and the table's names are in upper case; parse_connect_string raises a
// keyword to upper case before it gets here. The result points into `keys` and is valid only as
// long as that table.
const LoginKey *find_login_key(const std::string &key, const LoginKeys &keys) {
  for (const LoginKey &k : keys)
    if (key == k.name) return &k;
  return nullptr;
}

bool login_key_is_secret(const std::string &key) {
  // A key that the table does not know counts as secret, so masked_connect_string hides its value
  // rather than showing something nobody has classified.
  const LoginKey *k = find_login_key(key);
  return k == nullptr || k->secret;
}

namespace {

// Sets a row's field from a value its check took.
void set_field(const LoginKey &row, const std::string &value, ConnectOptions &options) {
  // std::visit picks the overload by the member pointer's type, so a field of a new type needs an
  // overload here before the code compiles. The conversions report no errors: they rely on the
  // row's check having run, and a bool is true for exactly "1".
  struct Setter {
    ConnectOptions &o;
    const std::string &v;
    void operator()(std::monostate) const {}
    void operator()(std::string ConnectOptions::*field) const { o.*field = v; }
    void operator()(bool ConnectOptions::*field) const { o.*field = v == "1"; }
    void operator()(int ConnectOptions::*field) const { o.*field = std::atoi(v.c_str()); }
    void operator()(std::uint32_t ConnectOptions::*field) const {
      o.*field = static_cast<std::uint32_t>(std::strtoull(v.c_str(), nullptr, 10));
    }
  };
  std::visit(Setter{options, value}, row.field);
}

}  // namespace

ConnectOptions default_options(const LoginKeys &keys) {
  // Defaults are kept as text and take the same conversion as given values, so TIMEOUT's default
  // reaches its int field just as `TIMEOUT=30` would. They set options only and add no pairs, so
  // has() still tells a given key from a defaulted one.
  ConnectOptions options;
  for (const LoginKey &row : keys)
    if (!row.default_value.empty()) set_field(row, row.default_value, options);
  return options;
}

// Works from the given pairs, in their order, so a default is not sent: without GETTICKET in the
// text, the partner gets no GETTICKET pair. A given but empty value is still sent, and pairs with
// keys missing from the table are left out.
std::vector<std::pair<std::string, std::string>> forwarded_pairs(const ConnectParams &params, const LoginKeys &keys) {
  std::vector<std::pair<std::string, std::string>> sent;
  for (const auto &kv : params.items) {
    const LoginKey *row = find_login_key(kv.first, keys);
    if (row != nullptr && row->sent == Sent::to_partner) sent.push_back(kv);
  }
  return sent;
}

bool valid_code_page(const std::string &code_page) { return code_page.size() == 4 && all_digits(code_page); }

bool ConnectParams::has(const std::string &key) const {
  for (const auto &kv : items)
    if (kv.first == key) return true;
  return false;
}

wire::Status ConnectParams::add(std::string key, std::string value, const LoginKeys &keys) {
  // The key must arrive in upper case, since both the lookup and has() compare exactly. All
  // refusals come before the first change, so a refused pair leaves items and options as they
  // were.
  const LoginKey *row = find_login_key(key, keys);
  if (row == nullptr) return wire::Status::InvalidArgument("connect string: unknown keyword " + key);
  // USER and user are one key: which of two would count is no guess to make.
  if (has(key))
    return wire::Status::InvalidArgument("connect string: keyword " + key +
                                         " is given twice (keys are read in any case)");
  // The text names the key and what it takes, never the value: it may be a secret.
  const char *expected = row->check != nullptr ? row->check(value) : nullptr;
  if (expected != nullptr) return wire::Status::InvalidArgument("connect string: " + key + " must be " + expected);
  // The option is set before the pair is stored, because the next line moves the value away.
  set_field(*row, value, options);
  items.emplace_back(std::move(key), std::move(value));
  return wire::Status::OK();
}

std::string ConnectParams::get(const std::string &key, const std::string &fallback) const {
  // Parsing refuses a keyword given twice; pairs set by the library may repeat one, the last counts.
  std::string value = fallback;
  for (const auto &kv : items)
    if (kv.first == key) value = kv.second;
  return value;
}

namespace {

wire::Status refused(const std::string &why) { return wire::Status::InvalidArgument(why); }

// A ticket names its user and client: a login that also names them (or a
// password) would have them ignored without a word.
wire::Status contradictions(const ConnectParams &p) {
  const ConnectOptions &o = p.options;
  // The test is on values, not on presence: an empty `TICKET=` demands nothing, and `USER=` beside
  // a ticket is accepted.
  if (o.ticket.empty()) return wire::Status::OK();
  const std::pair<const char *, const std::string *> named[] = {
      {wire::logon::USER, &o.user}, {wire::logon::CLIENT, &o.client}, {wire::logon::PASSWD, &o.passwd}};
  for (const auto &key : named)
    if (!key.second->empty())
      return refused(std::string("connect string: TICKET logs on as the user and client of the ticket; leave out ") +
                     key.first);
  return wire::Status::OK();
}

}  // namespace

// Grammar: blanks separate pairs, and no blank may stand on either side of `=`. `USER = bob` fails
// because the keyword ends at the blank, and `USER= bob` gives USER an empty value and then fails
// on BOB, which has no value. On an error `out` keeps the pairs taken before it, so callers must
// go by the status. A null text gives the defaults alone.
wire::Status parse_connect_string(const char *text, ConnectParams &out, const LoginKeys &keys) {
  out.items.clear();
  out.options = default_options(keys);
  if (text == nullptr) return wire::Status::OK();
  const char *p = text;
  for (;;) {
    while (is_blank(*p)) ++p;
    // Keys may come in any order, so a ticket can be compared with USER, CLIENT and PASSWD only
    // when the text has ended.
    if (*p == '\0') return contradictions(out);
    std::string key;
    while (*p != '\0' && *p != '=' && !is_blank(*p))
      key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p++))));
    if (*p != '=') {
      return refused("connect string: keyword " + key + " has no value (KEY=value expected)");
    }
    ++p;
    std::string value;
    // Quotes have a meaning only at the start of a value; `a"b` and `a=b` are taken literally.
    // Inside a quoted value a doubled quote stands for one: `"a ""b"""` gives `a "b"`.
    if (*p == '"') {
      ++p;
      for (;;) {
        if (*p == '\0') {
          return refused("connect string: unterminated quoted value for keyword " + key);
        }
        if (*p == '"') {
          if (p[1] == '"') {
            value.push_back('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        value.push_back(*p++);
      }
      // Without this test the rest of `"a"b` would be read as the start of the next keyword, and
      // the error would name the wrong place.
      if (*p != '\0' && !is_blank(*p)) {
        return refused("connect string: blank expected after the quoted value of keyword " + key);
      }
    } else {
      while (*p != '\0' && !is_blank(*p)) value.push_back(*p++);
    }
    // An empty keyword, as in `=x`, gets this far and is refused here as unknown.
    wire::Status added = out.add(std::move(key), std::move(value), keys);
    if (!added.ok()) return added;
  }
}

// The reverse of the parser's quoting: `a "b` becomes `"a ""b"`, which parses back to the same
// value. An empty value stays unquoted, since `KEY=` followed by a blank already reads as empty.
std::string quote_value(const std::string &value) {
  bool plain = !value.empty() && value[0] != '"';
  for (char c : value)
    if (is_blank(c) || c == '"' || c == '=') plain = false;
  if (plain || value.empty()) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::string masked_connect_string(const ConnectParams &params) {
  std::string text;
  for (const auto &kv : params.items) {
    // An empty secret stays empty: it hides nothing, and a ticket that is not
    // given must not read as one beside USER or CLIENT.
    bool hidden = login_key_is_secret(kv.first) && !kv.second.empty();
    // The mask has a fixed width, so it does not tell the secret's length. Each pair ends with a
    // blank, the last one included.
    text += kv.first + "=" + (hidden ? std::string("********") : quote_value(kv.second)) + " ";
  }
  return text;
}

wire::Status read_tls_options(const ConnectParams &params, wire::TlsClientOptions &out) {
  const ConnectOptions &o = params.options;
  out = wire::TlsClientOptions();
  out.enabled = o.tls;
  // Presence counts here, not the value: `TLS_VERIFY=1` equals the default but is still refused
  // without `TLS=1`, so that nobody believes a plain connection is checked.
  for (const char *key : {"TLS_CA", "TLS_CERT", "TLS_KEY", "TLS_VERIFY"})
    if (!out.enabled && params.has(key)) return refused(std::string("connect string: ") + key + " needs TLS=1");
  out.ca_file = o.tls_ca;
  out.cert_file = o.tls_cert;
  // Without TLS_KEY the key is looked for in the certificate's file. With neither given both names
  // are empty, so the next test fires only for a TLS_KEY that was given without a certificate.
  out.key_file = params.has("TLS_KEY") ? o.tls_key : o.tls_cert;
  if (out.cert_file.empty() && !out.key_file.empty()) return refused("connect string: TLS_KEY needs TLS_CERT");
  out.verify = o.tls_verify;
  return wire::Status::OK();
}

bool is_loopback_address(const std::string &address) {
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

wire::Status clear_secret_allowed(const ConnectParams &params, const wire::TlsClientOptions &tls,
                                  const std::string &host, const std::string &address) {
  // With TLS off, a TLS key that is present can only be an explicit `TLS=0`, which is the caller's
  // consent. `address` must be the numeric address, not the name, for the loopback test to work.
  if (tls.enabled || params.has("TLS") || is_loopback_address(address)) return wire::Status::OK();
  const std::string *secrets[] = {&params.options.passwd, &params.options.ticket};
  // Comparing pointers tells which of the two secrets was found, so the message can name its kind
  // without showing its value.
  for (const std::string *secret : secrets)
    if (!secret->empty())
      return refused(std::string("connect string: the ") + (secret == secrets[0] ? "password" : "ticket") +
                     " would cross the network in clear to " + host +
                     (host == address ? "" : " (" + address + ")") +
                     ", which is not a loopback address: add TLS=1 (and TLS_CA with the partner's CA), or TLS=0 to "
                     "send it in clear all the same");
  return wire::Status::OK();
}

// `gw` and two digits give 3300 plus the number: `gw17` gives 3317, and `gw08` gives 3308, as
// std::stoi reads decimal. Other texts, such as `3301`, `gw1` or `GW00`, come back unchanged. An
// empty service, possible through `GWSERV=`, gives the same port as `gw00`.
std::string gateway_service_port(const std::string &service) {
  if (service.empty()) return "3300";
  if (service.size() == 4 && service.compare(0, 2, "gw") == 0 && std::isdigit(static_cast<unsigned char>(service[2])) &&
      std::isdigit(static_cast<unsigned char>(service[3])))
    return std::to_string(3300 + std::stoi(service.substr(2)));
  return service;
}

}  // namespace rfclib
