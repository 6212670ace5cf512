// Server::registrationStatus() and Server::cancelRegistration(): the
// registrations under a program ID at a gateway, asked or ended from any
// process. The gateway array takes the login keys and the TLS keys, so that a
// user the gateway's rules name under cancel, or the certificate a program
// registered with, may end registrations.
#include <cstring>
#include <string>

#include "module/login.h"
#include "objects/objects.h"

// Our library's own: an external library may lack them, and then only
// GWHOST and GWSERV can be given.
#pragma weak RfcCheckRegisterServerEx
#pragma weak RfcCancelRegisterServerEx

namespace {

std::string text_of(const char *field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// The gateway's host and service alone, for a library without the
// connect-string queries; false with an exception thrown.
bool plain_gateway(HashTable *gateway, std::string &host, std::string &service) {
  zend_string *key;
  ZEND_HASH_FOREACH_STR_KEY(gateway, key) {
    if (key == nullptr || (zend_binary_strcasecmp(ZSTR_VAL(key), ZSTR_LEN(key), "GWHOST", 6) != 0 &&
                           zend_binary_strcasecmp(ZSTR_VAL(key), ZSTR_LEN(key), "GWSERV", 6) != 0)) {
      tolvex_throw(types::failure::invalid_argument,
                   std::string("The RFC library linked in takes only GWHOST and GWSERV for a registration query, not ") +
                       (key ? ZSTR_VAL(key) : "an integer key"));
      return false;
    }
  }
  ZEND_HASH_FOREACH_END();
  zval *h = zend_hash_str_find(gateway, "GWHOST", 6), *v = zend_hash_str_find(gateway, "GWSERV", 6);
  zend_string *text = h ? zval_get_string(h) : ZSTR_INIT_LITERAL("127.0.0.1", 0);
  host.assign(ZSTR_VAL(text), ZSTR_LEN(text));
  zend_string_release(text);
  text = zval_get_string(v);
  service.assign(ZSTR_VAL(text), ZSTR_LEN(text));
  zend_string_release(text);
  return true;
}

// The class, key and whether it may have run come from the kind the library
// recorded, never from the message.
void throw_failure(bool cancel, const std::string &program, const RFC_ERROR_INFO_EX &info) {
  std::string message = text_of(info.message, sizeof info.message);
  std::string what = cancel ? "Cancelling the registrations of " : "The registration query of ";
  tolvex_throw(tolvex_last_failure(), what + "'" + program + "' failed: " + (message.empty() ? "no reason given" : message));
}

// The counters into return_value, or (cancel) how many registrations ended;
// false with an exception thrown.
bool registration_query(HashTable *gateway, zend_string *program, bool cancel, zval *return_value) {
  if (zend_hash_str_find(gateway, "GWSERV", 6) == nullptr) {
    tolvex_throw(types::failure::invalid_argument, "The gateway is given as ['GWHOST' => ..., 'GWSERV' => ...]");
    return false;
  }
  int counters[4] = {0, 0, 0, 0};
  RFC_ERROR_INFO_EX info;
  std::memset(&info, 0, sizeof info);
  RFC_RC rc;
  if (&RfcCheckRegisterServerEx != nullptr && &RfcCancelRegisterServerEx != nullptr) {
    size_t size = 0;
    std::string refusal;
    char *connect_string = tolvex_connect_string(gateway, &size, &refusal);
    if (connect_string == nullptr) {
      tolvex_throw(types::failure::invalid_argument, "The gateway cannot be used: " + refusal);
      return false;
    }
    rc = cancel ? RfcCancelRegisterServerEx(connect_string, ZSTR_VAL(program), &counters[0], &counters[1], &info)
                : RfcCheckRegisterServerEx(connect_string, ZSTR_VAL(program), &counters[0], &counters[1],
                                           &counters[2], &counters[3], &info);
    // The block may hold a password.
    ZEND_SECURE_ZERO(connect_string, size);
    efree(connect_string);
  } else {
    std::string host, service;
    if (!plain_gateway(gateway, host, service)) return false;
    rc = cancel ? RfcCancelRegisterServer(ZSTR_VAL(program), host.c_str(), service.c_str(), &counters[0],
                                          &counters[1], &info)
                : RfcCheckRegisterServer(ZSTR_VAL(program), host.c_str(), service.c_str(), &counters[0],
                                         &counters[1], &counters[2], &counters[3], &info);
  }
  if (rc != RFC_OK) {
    // A program ID refused before anything was sent has no error record of its own.
    if (info.message[0] == '\0') {
      RFC_ERROR_INFO last;
      std::memset(&last, 0, sizeof last);
      RfcLastError(&last);
      bounded_copy(info.message, last.message, sizeof info.message - 1);
      bounded_copy(info.key, last.key, sizeof info.key - 1);
      if (rc == RFC_INVALID_PARAMETER) info.group = RFC_ERROR_PROGRAM;
    }
    throw_failure(cancel, ZSTR_VAL(program), info);
    return false;
  }
  if (cancel) {
    RETVAL_LONG(counters[1]);
    return true;
  }
  array_init(return_value);
  add_assoc_long(return_value, "total", counters[0]);
  add_assoc_long(return_value, "initialising", counters[1]);
  add_assoc_long(return_value, "ready", counters[2]);
  add_assoc_long(return_value, "busy", counters[3]);
  return true;
}

// Both methods take (array $gateway, string $programId).
void registration_method(INTERNAL_FUNCTION_PARAMETERS, bool cancel) {
  HashTable *gateway;
  zend_string *program;
  ZEND_PARSE_PARAMETERS_START(2, 2)
    Z_PARAM_ARRAY_HT(gateway)
    Z_PARAM_STR(program)
  ZEND_PARSE_PARAMETERS_END();
  if (!registration_query(gateway, program, cancel, return_value)) RETURN_THROWS();
}

}  // namespace

ZEND_METHOD(Tolvex_Server, registrationStatus) { registration_method(INTERNAL_FUNCTION_PARAM_PASSTHRU, false); }

ZEND_METHOD(Tolvex_Server, cancelRegistration) { registration_method(INTERNAL_FUNCTION_PARAM_PASSTHRU, true); }
