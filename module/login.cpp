// Login arrays and connection attributes: the connect string that a login
// array becomes and the attributes array, shared by the script functions and
// the object API.
#include "module/login.h"

#include <cstring>
#include <string>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A value that would end its pair early or open another one (a blank, a quote,
// an equals sign) is written in double quotes with inner quotes doubled, which
// the library parses back to the same value. Other values stay as they are.
bool needs_quotes(const char *value, size_t length) {
  if (length == 0) return false;
  if (value[0] == '"') return true;
  for (size_t i = 0; i < length; ++i)
    if (is_blank(value[i]) || value[i] == '"' || value[i] == '=') return true;
  return false;
}

size_t value_room(const char *value, size_t length) {
  if (!needs_quotes(value, length)) return length;
  size_t room = length + 2;
  for (size_t i = 0; i < length; ++i)
    if (value[i] == '"') ++room;
  return room;
}

char *append_value(char *out, const char *value, size_t length) {
  if (!needs_quotes(value, length)) {
    memcpy(out, value, length);
    return out + length;
  }
  *out++ = '"';
  for (size_t i = 0; i < length; ++i) {
    if (value[i] == '"') *out++ = '"';
    *out++ = value[i];
  }
  *out++ = '"';
  return out;
}

// Walks the login entries up to the first integer key.
template <typename F>
void for_each_login_entry(HashTable *login, F f) {
  zend_string *key;
  zval *value;
  ZEND_HASH_FOREACH_STR_KEY_VAL(login, key, value) {
    if (key == nullptr) break;
    zend_string *text = zval_get_string(value);
    f(ZSTR_VAL(key), ZSTR_LEN(key), ZSTR_VAL(text), ZSTR_LEN(text));
    zend_string_release(text);
  }
  ZEND_HASH_FOREACH_END();
}

// A key that holds a blank, a quote, '=' or a zero byte would write pairs of
// its own into the connect string; a zero byte in a value would end the string
// there and log on with what stands before it (a password cut short). Either
// is refused, by the key's name alone: a value may be a password.
bool refuse_entry(const char *key, size_t key_length, const char *value, size_t length, std::string *refusal) {
  bool bad_key = key_length == 0 || memchr(key, '\0', key_length) != nullptr;
  for (size_t i = 0; i < key_length && !bad_key; ++i)
    if (is_blank(key[i]) || key[i] == '"' || key[i] == '=') bad_key = true;
  if (bad_key) {
    std::string shown;
    for (size_t i = 0; i < key_length && i < 64; ++i)
      shown.push_back(static_cast<unsigned char>(key[i]) < 0x20 ? '?' : key[i]);
    *refusal = "Login key '" + shown + "' is not a key: a key is a word without blanks, quotes, '=' or zero bytes";
    return true;
  }
  if (memchr(value, '\0', length) != nullptr) {
    *refusal = "The value of login key " + std::string(key, key_length) + " holds a zero byte";
    return true;
  }
  return false;
}

}  // namespace

char *tolvex_connect_string(HashTable *login, size_t *size, std::string *refusal) {
  refusal->clear();
  bool refused = false;
  for_each_login_entry(login, [&](const char *key, size_t key_length, const char *value, size_t length) {
    if (!refused) refused = refuse_entry(key, key_length, value, length, refusal);
  });
  if (refused) {
    *size = 0;
    return nullptr;
  }
  size_t total = 0;
  for_each_login_entry(login, [&](const char *, size_t key_length, const char *value, size_t length) {
    total += key_length + value_room(value, length) + 2;
  });
  *size = total + 128;
  char *connect_string = static_cast<char *>(ecalloc(1, *size));
  char *out = connect_string;
  for_each_login_entry(login, [&](const char *key, size_t key_length, const char *value, size_t length) {
    memcpy(out, key, key_length);
    out += key_length;
    *out++ = '=';
    out = append_value(out, value, length);
    *out++ = ' ';
  });
  return connect_string;
}

namespace {

void add_text(zval *array, const char *key, const RFC_ATTRIBUTES &a, size_t position, size_t width) {
  const char *field = reinterpret_cast<const char *>(&a) + position;
  add_assoc_stringl(array, key, field, strnlen(field, width));
}

void add_byte(zval *array, const char *key, const RFC_ATTRIBUTES &a, size_t position) {
  add_assoc_stringl(array, key, reinterpret_cast<const char *>(&a) + position, 1);
}

}  // namespace

bool tolvex_attributes_array(RFC_HANDLE handle, zval *array) {
  static_assert(sizeof(RFC_ATTRIBUTES) == 556, "the attributes record is 556 bytes");
  RFC_ATTRIBUTES a;
  memset(&a, 0, sizeof a);
  if (RfcGetAttributes(handle, &a) != RFC_OK) return false;
  zval *return_value = array;
  array_init(return_value);
  add_text(return_value, "dest", a, 0, 65);
  add_text(return_value, "own_host", a, 65, 101);
  add_text(return_value, "partner_host", a, 166, 101);
  add_text(return_value, "systnr", a, 267, 3);
  add_text(return_value, "sysid", a, 270, 9);
  add_text(return_value, "client", a, 279, 4);
  add_text(return_value, "user", a, 283, 13);
  add_text(return_value, "language", a, 296, 2);
  add_byte(return_value, "trace", a, 298);
  add_text(return_value, "ISO_language", a, 299, 3);
  add_text(return_value, "own_codepage", a, 302, 5);
  add_text(return_value, "partner_codepage", a, 307, 5);
  add_byte(return_value, "rfc_role", a, 312);
  add_byte(return_value, "own_type", a, 313);
  add_text(return_value, "own_rel", a, 314, 5);
  add_byte(return_value, "partner_type", a, 319);
  add_text(return_value, "partner_rel", a, 320, 5);
  add_text(return_value, "kernel_rel", a, 325, 5);
  add_text(return_value, "CPIC_convid", a, 330, sizeof a - 330);
  return true;
}
