// A Tolvex\Server's registration at the gateway: the argument vector its
// constructor reads from the registration array, registering with it, and
// the registration that takes over when a refused call ends the connection.
#include <cstring>

#include "objects/server.h"

namespace {

// The registration keys that take a value, and the option each becomes.
const struct {
  const char *key, *option;
} VALUE_KEYS[] = {{"PROGRAM_ID", "-a"},         {"GWHOST", "-g"},          {"GWSERV", "-x"},
                  {"TLS_CA", "--tls-ca"},       {"TLS_CERT", "--tls-cert"}, {"TLS_KEY", "--tls-key"},
                  {"TLS_VERIFY", "--tls-verify"}};
// The keys that are switches, and the option each becomes when true.
const struct {
  const char *key, *option;
} SWITCH_KEYS[] = {{"TRACE", "-t"}, {"TLS", "--tls"}};

void push_text(std::vector<std::string> &args, zval *v) {
  zend_string *text = zval_get_string(v);
  args.emplace_back(ZSTR_VAL(text), ZSTR_LEN(text));
  zend_string_release(text);
}

bool is_key(const zend_string *key, const char *name) {
  return key != nullptr && ZSTR_LEN(key) == std::strlen(name) && std::memcmp(ZSTR_VAL(key), name, ZSTR_LEN(key)) == 0;
}

bool known_key(const zend_string *key) {
  for (const auto &k : VALUE_KEYS)
    if (is_key(key, k.key)) return true;
  for (const auto &k : SWITCH_KEYS)
    if (is_key(key, k.key)) return true;
  return false;
}

// Every key is one of ours: a misspelt one would register somewhere else.
bool check_keys(HashTable *registration) {
  zend_string *key;
  ZEND_HASH_FOREACH_STR_KEY(registration, key) {
    if (known_key(key)) continue;
    tolvex_throw(types::failure::invalid_argument,
                 std::string("Unknown registration key ") + (key ? std::string(ZSTR_VAL(key)).substr(0, 40) : "at a position") +
                     " (PROGRAM_ID, GWHOST, GWSERV, TRACE, TLS, TLS_CA, TLS_CERT, TLS_KEY, TLS_VERIFY)");
    return false;
  }
  ZEND_HASH_FOREACH_END();
  return true;
}

// The program ID and the gateway name where to register: neither has a default.
bool check_required(HashTable *registration) {
  for (const char *required : {"PROGRAM_ID", "GWHOST"}) {
    zval *v = zend_hash_str_find(registration, required, std::strlen(required));
    zend_string *text = v != nullptr ? zval_get_string(v) : nullptr;
    bool given = text != nullptr && ZSTR_LEN(text) > 0;
    if (text != nullptr) zend_string_release(text);
    if (given) continue;
    tolvex_throw(types::failure::invalid_argument,
                 std::string("Cannot register at the gateway: ") + required + (v == nullptr ? " is not given" : " is empty"));
    return false;
  }
  return true;
}

// The argument vector of a registration array's keys.
void args_of_keys(HashTable *registration, std::vector<std::string> &args) {
  args.push_back("tolvex");
  for (const auto &k : VALUE_KEYS) {
    zval *v = zend_hash_str_find(registration, k.key, std::strlen(k.key));
    if (v == nullptr) continue;
    args.push_back(k.option);
    push_text(args, v);
  }
  for (const auto &k : SWITCH_KEYS) {
    zval *v = zend_hash_str_find(registration, k.key, std::strlen(k.key));
    if (v != nullptr && zend_is_true(v)) args.push_back(k.option);
  }
}

RFC_HANDLE register_at_gateway(server_obj *s) {
  std::vector<char *> argv;
  for (std::string &a : *s->args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  return RfcAccept(argv.data());
}

}  // namespace

bool server_read_registration(server_obj *s, HashTable *registration) {
  s->args->clear();
  if (zend_array_is_list(registration)) {
    // An argument vector, as tolvex_server_accept takes it.
    zval *v;
    ZEND_HASH_FOREACH_VAL(registration, v) { push_text(*s->args, v); }
    ZEND_HASH_FOREACH_END();
    return true;
  }
  args_of_keys(registration, *s->args);
  return check_keys(registration) && check_required(registration);
}

bool server_register(server_obj *s) {
  s->handle = register_at_gateway(s);
  return s->handle != RFC_HANDLE_NULL;
}

void server_refuse_call(server_obj *s, RFC_HANDLE handle, const std::string &text) {
  if (!s->aborted) s->replacement = register_at_gateway(s);
  s->aborted = true;
  RfcAbort(handle, text.c_str());
}

void server_take_replacement(server_obj *s) {
  if (!s->aborted) return;
  RfcClose(s->handle);
  s->handle = s->replacement;
  s->replacement = RFC_HANDLE_NULL;
  s->aborted = false;
}
