#include "rfclib/connect_string.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "wire/types.h"

namespace rfclib {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool all_digits(const std::string &s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

const char *zero_or_one(const std::string &v) { return v == "0" || v == "1" ? nullptr : "0 or 1"; }

// One letter or digit (E, D, 1), or a two-letter ISO code (EN, DE); empty
// leaves the choice to the remote system, as no LANG does.
const char *language(const std::string &v) {
  bool ok = v.empty() || (v.size() == 1 && std::isalnum(static_cast<unsigned char>(v[0]))) ||
            (v.size() == 2 && std::isalpha(static_cast<unsigned char>(v[0])) &&
             std::isalpha(static_cast<unsigned char>(v[1])));
  return ok ? nullptr : "a language: one letter or digit (E, D), or a two-letter ISO code (EN, DE)";
}

const char *code_page(const std::string &v) {
  return valid_code_page(v) ? nullptr : "a code page of four digits (1100, 4110, ...)";
}

const char *seconds(const std::string &v) {
  return all_digits(v) && v.size() <= 6 && std::atoi(v.c_str()) > 0 ? nullptr : "a positive number of seconds";
}

const char *answer_bytes(const std::string &v) {
  unsigned long long n = all_digits(v) && v.size() <= 10 ? std::strtoull(v.c_str(), nullptr, 10) : 0;
  return n != 0 && n <= UINT32_MAX ? nullptr : "a number of bytes, 1 to 4294967295";
}

}  // namespace

const std::vector<LoginKey> &login_keys() {
  static const std::vector<LoginKey> keys = {
      {"ASHOST", false, nullptr,
       "the host of the remote system (or of rfc-partner): a name, an IPv4 or an IPv6 address (`::1` or `[::1]`)"},
      {"SYSNR", false, nullptr, "the system number NN; the port is then 33NN"},
      {"PORT", false, nullptr, "a TCP port, in place of `SYSNR`"},
      {"CLIENT", false, nullptr, "the client to log on to"},
      {"USER", false, nullptr, "the user to log on as"},
      {"PASSWD", true, nullptr,
       "the user's password; it never reaches a trace file, a log or an error text"},
      {"LANG", false, language,
       "the logon language: one letter or digit (`E`, `D`) or a two-letter ISO code (`EN`, `DE`); empty or not "
       "given, the remote system's default"},
      {"DEST", false, nullptr, "the destination's name, reported in the attributes"},
      {"TRACE", false, zero_or_one, "`1` traces the connection (see `tolvex_set_trace`), `0` does not"},
      {"GWHOST", false, nullptr, "the gateway's host: a name, an IPv4 or an IPv6 address (`::1` or `[::1]`)"},
      {"GWSERV", false, nullptr, "the gateway's service: a port, or `gwNN` for port 33NN; `gw00` when not given"},
      {"TPNAME", false, nullptr, "a program registered at the gateway: the calls go to that server program"},
      {"TIMEOUT", false, seconds,
       "seconds that a call may take as a whole: sending it, waiting, and receiving its answer, however slowly "
       "the answer comes (default 60); opening the connection (connect, TLS and logon together) waits at most 10 "
       "of them; the object API bounds a call with its discovery, and a commit with its resends, by it too"},
      {"MAXANSWER", false, answer_bytes,
       "the bytes one answer may have, 1 to 4294967295 (default 1073741824); a larger answer fails with a "
       "message that names `MAXANSWER`"},
      {"GETTICKET", false, zero_or_one, "`1` asks for a logon ticket, read with `tolvex_get_ticket`; `0` does not"},
      {"TICKET", true, nullptr,
       "logs on with such a ticket instead of a password, as the user and client that the ticket names: "
       "a login with a ticket names no `USER`, `CLIENT` or `PASSWD`"},
      {"CODEPAGE", false, code_page, "the connection's code page, four digits (`1100`, `4110`, ...)"},
      {"TLS", false, zero_or_one,
       "`1`: the connection speaks TLS, and the partner's certificate is checked by its chain and by the host "
       "name the login connects to; `0` (the default): a plain connection. A password or ticket goes in clear "
       "only to a loopback address, or when the login says `TLS=0` itself"},
      {"TLS_CA", false, nullptr,
       "with `TLS=1`: the CA file (PEM) the partner's certificate must chain to; not given, the system's CAs"},
      {"TLS_CERT", false, nullptr, "with `TLS=1`: a client certificate (PEM) shown to the partner"},
      {"TLS_KEY", false, nullptr, "with `TLS_CERT`: the certificate's private key (PEM); not given, the `TLS_CERT` file"},
      {"TLS_VERIFY", false, zero_or_one,
       "with `TLS=1`: `0` checks neither the chain nor the host name, for tests only; `1` (the default) checks both"},
      {"TYPE", false, nullptr,
       "taken so that logins written for other libraries open unchanged; it has no effect (`TPNAME` "
       "decides whether the calls go to a server program)"},
      {"SYSID", false, nullptr,
       "taken so that logins written for other libraries open unchanged; it has no effect (the attributes "
       "report the remote system's own ID)"},
  };
  return keys;
}

const LoginKey *find_login_key(const std::string &key) {
  for (const LoginKey &k : login_keys())
    if (key == k.name) return &k;
  return nullptr;
}

bool login_key_is_secret(const std::string &key) {
  const LoginKey *k = find_login_key(key);
  return k == nullptr || k->secret;
}

bool valid_code_page(const std::string &code_page) { return code_page.size() == 4 && all_digits(code_page); }

bool ConnectParams::has(const std::string &key) const {
  for (const auto &kv : items)
    if (kv.first == key) return true;
  return false;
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
  if (p.get("TICKET").empty()) return wire::Status::OK();
  for (const char *key : {"USER", "CLIENT", "PASSWD"})
    if (!p.get(key).empty())
      return refused(std::string("connect string: TICKET logs on as the user and client of the ticket; leave out ") +
                     key);
  return wire::Status::OK();
}

}  // namespace

wire::Status parse_connect_string(const char *text, ConnectParams &out) {
  out.items.clear();
  if (text == nullptr) return wire::Status::OK();
  const char *p = text;
  for (;;) {
    while (is_blank(*p)) ++p;
    if (*p == '\0') return contradictions(out);
    std::string key;
    while (*p != '\0' && *p != '=' && !is_blank(*p))
      key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p++))));
    if (*p != '=') {
      return refused("connect string: keyword " + key + " has no value (KEY=value expected)");
    }
    ++p;
    std::string value;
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
      if (*p != '\0' && !is_blank(*p)) {
        return refused("connect string: blank expected after the quoted value of keyword " + key);
      }
    } else {
      while (*p != '\0' && !is_blank(*p)) value.push_back(*p++);
    }
    const LoginKey *row = find_login_key(key);
    if (row == nullptr) {
      return refused("connect string: unknown keyword " + key);
    }
    // USER and user are one key: which of two would count is no guess to make.
    if (out.has(key)) return refused("connect string: keyword " + key + " is given twice (keys are read in any case)");
    // The text names the key and what it takes, never the value: it may be a secret.
    const char *expected = row->check != nullptr ? row->check(value) : nullptr;
    if (expected != nullptr) {
      return refused("connect string: " + key + " must be " + expected);
    }
    out.items.emplace_back(std::move(key), std::move(value));
  }
}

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
    text += kv.first + "=" + (hidden ? std::string("********") : quote_value(kv.second)) + " ";
  }
  return text;
}

wire::Status read_tls_options(const ConnectParams &params, wire::TlsClientOptions &out) {
  out = wire::TlsClientOptions();
  std::string tls = params.get("TLS", "0"), verify = params.get("TLS_VERIFY", "1");
  if ((tls != "0" && tls != "1") || (verify != "0" && verify != "1"))
    return refused("connect string: TLS and TLS_VERIFY take 0 or 1");
  out.enabled = tls == "1";
  for (const char *key : {"TLS_CA", "TLS_CERT", "TLS_KEY", "TLS_VERIFY"})
    if (!out.enabled && params.has(key)) return refused(std::string("connect string: ") + key + " needs TLS=1");
  out.ca_file = params.get("TLS_CA");
  out.cert_file = params.get("TLS_CERT");
  out.key_file = params.get("TLS_KEY", out.cert_file);
  if (out.cert_file.empty() && !out.key_file.empty()) return refused("connect string: TLS_KEY needs TLS_CERT");
  out.verify = verify == "1";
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
  if (tls.enabled || params.has("TLS") || is_loopback_address(address)) return wire::Status::OK();
  for (const char *secret : {"PASSWD", "TICKET"})
    if (!params.get(secret).empty())
      return refused(std::string("connect string: the ") + (std::string(secret) == "PASSWD" ? "password" : "ticket") +
                     " would cross the network in clear to " + host +
                     (host == address ? "" : " (" + address + ")") +
                     ", which is not a loopback address: add TLS=1 (and TLS_CA with the partner's CA), or TLS=0 to "
                     "send it in clear all the same");
  return wire::Status::OK();
}

std::string gateway_service_port(const std::string &service) {
  if (service.empty()) return "3300";
  if (service.size() == 4 && service.compare(0, 2, "gw") == 0 && std::isdigit(static_cast<unsigned char>(service[2])) &&
      std::isdigit(static_cast<unsigned char>(service[3])))
    return std::to_string(3300 + std::stoi(service.substr(2)));
  return service;
}

}  // namespace rfclib
