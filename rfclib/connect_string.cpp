#include "rfclib/connect_string.h"

#include <cctype>

#include "wire/types.h"

namespace rfclib {
namespace {

// Conventional keywords, then our own: PORT (the partner's TCP port, in place
// of the port derived from SYSNR), TIMEOUT (seconds a call may take as a
// whole), MAXANSWER (bytes an answer may have), GETTICKET (ask for a logon
// ticket), TICKET (log on with a ticket), TLS (1: the connection speaks TLS),
// TLS_CA (the CA file the partner's certificate must chain to), TLS_CERT and
// TLS_KEY (a client certificate), TLS_VERIFY (0: no check, for tests only).
const char *const KEYWORDS[] = {"ASHOST", "SYSNR",  "CLIENT",  "USER",      "PASSWD", "LANG",
                                "TRACE",  "GWHOST", "GWSERV",  "TPNAME",    "DEST",   "TYPE",
                                "PORT",   "TIMEOUT", "GETTICKET", "TICKET", "CODEPAGE", "SYSID",
                                "MAXANSWER", "TLS", "TLS_CA", "TLS_CERT", "TLS_KEY", "TLS_VERIFY"};

bool known_keyword(const std::string &key) {
  for (const char *k : KEYWORDS)
    if (key == k) return true;
  return false;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_secret(const std::string &key) { return key == "PASSWD" || key == "TICKET"; }

}  // namespace

bool ConnectParams::has(const std::string &key) const {
  for (const auto &kv : items)
    if (kv.first == key) return true;
  return false;
}

std::string ConnectParams::get(const std::string &key, const std::string &fallback) const {
  // A keyword given twice: the last one counts, as a later setting overrides.
  std::string value = fallback;
  for (const auto &kv : items)
    if (kv.first == key) value = kv.second;
  return value;
}

namespace {
wire::Status refused(const std::string &why) { return wire::Status(wire::GROUP_PROGRAM, why); }
}  // namespace

wire::Status parse_connect_string(const char *text, ConnectParams &out) {
  out.items.clear();
  if (text == nullptr) return wire::Status();
  const char *p = text;
  for (;;) {
    while (is_blank(*p)) ++p;
    if (*p == '\0') return wire::Status();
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
    if (!known_keyword(key)) {
      return refused("connect string: unknown keyword " + key);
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
    text += kv.first + "=" + (is_secret(kv.first) ? std::string("********") : quote_value(kv.second)) + " ";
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
  return wire::Status();
}

std::string gateway_service_port(const std::string &service) {
  if (service.empty()) return "3300";
  if (service.size() == 4 && service.compare(0, 2, "gw") == 0 && std::isdigit(static_cast<unsigned char>(service[2])) &&
      std::isdigit(static_cast<unsigned char>(service[3])))
    return std::to_string(3300 + std::stoi(service.substr(2)));
  return service;
}

}  // namespace rfclib
