// Connection functions: open, close, last error, code page, attributes,
// logon ticket and trace.
#include <cstring>

#include "cal/texts.h"
#include "module/php_tolvex.h"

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

// Walks the login entries up to the first integer key. The value's text is
// taken up to its first zero byte.
template <typename F>
void for_each_login_entry(HashTable *login, F f) {
  zend_string *key;
  zval *value;
  ZEND_HASH_FOREACH_STR_KEY_VAL(login, key, value) {
    if (key == nullptr) break;
    zend_string *text = zval_get_string(value);
    f(ZSTR_VAL(key), strlen(ZSTR_VAL(key)), ZSTR_VAL(text), strlen(ZSTR_VAL(text)));
    zend_string_release(text);
  }
  ZEND_HASH_FOREACH_END();
}

}  // namespace

ZEND_FUNCTION(tolvex_open) {
  TOLVEX_CHECK_ARGS(1, 1);
  zval *login = TOLVEX_ARG(1);
  convert_to_array(login);

  size_t total = 0;
  for_each_login_entry(Z_ARRVAL_P(login), [&](const char *, size_t key_length, const char *value, size_t length) {
    total += key_length + value_room(value, length) + 2;
  });
  size_t size = total + 128;
  char *connect_string = static_cast<char *>(ecalloc(1, size));
  char *out = connect_string;
  for_each_login_entry(Z_ARRVAL_P(login), [&](const char *key, size_t key_length, const char *value, size_t length) {
    memcpy(out, key, key_length);
    out += key_length;
    *out++ = '=';
    out = append_value(out, value, length);
    *out++ = ' ';
  });

  RFC_HANDLE handle = __cal_open(connect_string);
  // The buffer holds the password: wipe it before it goes back to the allocator.
  ZEND_SECURE_ZERO(connect_string, size);
  efree(connect_string);

  if (handle == RFC_HANDLE_NULL) {
    tolvex_warn(__cal_get_message());
    RETURN_FALSE;
  }
  auto *rec = static_cast<handle_rec *>(emalloc(sizeof(handle_rec)));
  rec->rfc_handle = handle;
  rec->opened_by_client = 1;
  RETURN_RES(zend_register_resource(rec, le_tolvex_handle));
}

ZEND_FUNCTION(tolvex_close) {
  TOLVEX_CHECK_ARGS(1, 1);
  zend_resource *res = tolvex_find_resource(TOLVEX_ARG(1), le_tolvex_handle);
  if (res == nullptr) {
    tolvex_warn("Invalid resource for RFC connection");
    RETURN_FALSE;
  }
  zend_list_close(res);
  RETURN_TRUE;
}

// Takes any arguments and ignores them.
ZEND_FUNCTION(tolvex_error) { RETURN_STRING(__cal_last_error()); }

ZEND_FUNCTION(tolvex_set_code_page) {
  TOLVEX_CHECK_ARGS(2, 2);
  zval *code_page = TOLVEX_ARG(2);
  convert_to_string(code_page);
  handle_rec *rec = tolvex_fetch_connection(TOLVEX_ARG(1));
  if (rec == nullptr) RETURN_FALSE;
  if (RfcSetCodePage(rec->rfc_handle, Z_STRVAL_P(code_page)) != RFC_OK) {
    php_error_docref(nullptr, E_WARNING, "Cannot set codepage %s", Z_STRVAL_P(code_page));
    RETURN_FALSE;
  }
  RETURN_TRUE;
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

ZEND_FUNCTION(tolvex_attributes) {
  TOLVEX_CHECK_ARGS(1, 1);
  handle_rec *rec = tolvex_fetch_connection(TOLVEX_ARG(1));
  if (rec == nullptr) RETURN_FALSE;
  static_assert(sizeof(RFC_ATTRIBUTES) == 556, "the attributes record is 556 bytes");
  RFC_ATTRIBUTES a;
  memset(&a, 0, sizeof a);
  if (RfcGetAttributes(rec->rfc_handle, &a) != RFC_OK) {
    tolvex_warn("RfcGetAttributes error");
    RETURN_FALSE;
  }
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
}

ZEND_FUNCTION(tolvex_get_ticket) {
  TOLVEX_CHECK_ARGS(1, 1);
  char ticket[RFC_TICKET_SIZE];
  ticket[0] = '\0';
  handle_rec *rec = tolvex_fetch_connection(TOLVEX_ARG(1));
  if (rec == nullptr) RETURN_FALSE;
  if (RfcGetTicket(rec->rfc_handle, ticket) != RFC_OK) {
    tolvex_warn("Unable get SSO ticket");
    RETURN_FALSE;
  }
  RETURN_STRINGL(ticket, strnlen(ticket, sizeof ticket));
}

ZEND_FUNCTION(tolvex_set_trace) {
  TOLVEX_CHECK_ARGS(2, 2);
  zval *on = TOLVEX_ARG(2);
  convert_to_boolean(on);
  // Anything but a live connection addresses the library-wide trace.
  handle_rec *rec = tolvex_find_connection(TOLVEX_ARG(1));
  RfcSetTrace(rec ? rec->rfc_handle : RFC_HANDLE_NULL, Z_TYPE_P(on) == IS_TRUE ? 1 : 0);
}
