// Connect strings: KEY=value pairs separated by blanks.
//
// A value that holds a blank, a quote or an equals sign is written in double
// quotes, with each quote inside doubled: PASSWD="a b""c" is the value a b"c.
// quote_value() produces that form; a plain value stays as it is.
#ifndef TOLVEX_RFCLIB_CONNECT_STRING_H
#define TOLVEX_RFCLIB_CONNECT_STRING_H

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "wire/status.h"
#include "wire/tls.h"

namespace rfclib {

// What a connect string sets: each login key's row names the field its value
// takes effect in. A field holds its key's default until the login gives it.
struct ConnectOptions {
  std::string ashost, sysnr, port, client, user, passwd, lang, dest;
  bool trace = false;
  std::string gwhost, gwserv, tpname;
  int timeout_s = 0;  // a whole call: send, wait and answer
  std::uint32_t max_answer = 0;
  bool get_ticket = false;
  std::string ticket, codepage;
  bool tls = false;
  std::string tls_ca, tls_cert, tls_key;
  bool tls_verify = false;
};

// The field a key sets; none for a key that is taken and has no effect.
using OptionField = std::variant<std::monostate, std::string ConnectOptions::*, bool ConnectOptions::*,
                                 int ConnectOptions::*, std::uint32_t ConnectOptions::*>;

// Whether a key's value goes to the partner in the logon, under the key's name.
enum class Sent { local, to_partner };

// One login key: its name, whether its value is a secret (never traced, logged
// or shown), what a value must look like (nullptr: any text), the field it
// sets, its default ("": none), whether the partner gets it, and the line the
// reference shows for it. A key is one row; nothing else lists the keys.
struct LoginKey {
  const char *name;
  bool secret;
  // nullptr when the value is good, else what the value must be.
  const char *(*check)(const std::string &value);
  OptionField field;
  std::string default_value;
  Sent sent;
  const char *doc;
};

using LoginKeys = std::vector<LoginKey>;

// Every key the library understands, in the order the reference lists them.
const LoginKeys &login_keys();

// The row of a key given in upper case; nullptr for a key the table does not know.
const LoginKey *find_login_key(const std::string &key, const LoginKeys &keys = login_keys());

// A value of that key is never shown (unknown keys count as secret).
bool login_key_is_secret(const std::string &key);

// Whether a code page is one the library takes: four digits (1100, 4110, ...).
bool valid_code_page(const std::string &code_page);

// Options with every row's default in its field.
ConnectOptions default_options(const LoginKeys &keys = login_keys());

struct ConnectParams {
  std::vector<std::pair<std::string, std::string>> items;  // keys upper-cased, in order
  ConnectOptions options = default_options();  // the rows' defaults, then what items set
  bool has(const std::string &key) const;
  std::string get(const std::string &key, const std::string &fallback = "") const;
  // Adds a pair whose key (upper case) is a row of keys and whose value its
  // row takes, and sets the row's field; else a text naming the key.
  wire::Status add(std::string key, std::string value, const LoginKeys &keys = login_keys());
};

// The pairs of the rows sent to the partner, in the login's order: what the
// logon frame carries of the login.
std::vector<std::pair<std::string, std::string>> forwarded_pairs(const ConnectParams &params,
                                                                 const LoginKeys &keys = login_keys());

// Parses a connect string. Keywords are case-insensitive; an unknown keyword,
// a pair without '=', an unterminated quote, a value its key refuses or keys
// that contradict each other fail with a text naming the key, never a value.
wire::Status parse_connect_string(const char *text, ConnectParams &out, const LoginKeys &keys = login_keys());

// The value as it must be written into a connect string.
std::string quote_value(const std::string &value);

// The connect string with every secret (password, ticket) that is not empty
// replaced, for traces and logs.
std::string masked_connect_string(const ConnectParams &params);

// The TLS keys: TLS=0|1, and with TLS=1 only TLS_CA, TLS_CERT, TLS_KEY (the
// certificate's file when not given) and TLS_VERIFY=0|1. A TLS_ key without
// TLS=1 is refused, so a login never believes itself secured when it is not.
wire::Status read_tls_options(const ConnectParams &params, wire::TlsClientOptions &out);

// Whether an address (IPv4 or IPv6, in text) is one of this machine's
// loopback addresses: 127.0.0.0/8, ::1, or 127.0.0.0/8 mapped into IPv6.
bool is_loopback_address(const std::string &address);

// A password or ticket goes in clear only to a loopback address, or where
// the login says TLS=0 itself: OK, or the refusal that says why. address is
// where the connection goes (an IP address; a name is checked once it is
// connected, by the address it reached).
wire::Status clear_secret_allowed(const ConnectParams &params, const wire::TlsClientOptions &tls,
                                  const std::string &host, const std::string &address);

// The TCP port a gateway service names: gwNN is port 33NN, anything else is
// taken as the port itself; none is gw00.
std::string gateway_service_port(const std::string &service);

}  // namespace rfclib

#endif
