// Typed values: script values checked strictly and written into a
// descriptor's records, and records read back as typed script values.
// Every refusal names the module, the parameter and the field, and comes
// before anything is sent.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "objects/objects.h"
#include "types/field_types.h"

extern "C" {
#include "Zend/zend_interfaces.h"
#include "Zend/zend_smart_str.h"
#include "ext/date/php_date.h"
#include "ext/standard/php_math.h"
}

namespace {

// Where a value goes, for messages: "Z_X: I_STRUCT field INT", "Z_X: T_ITEMS row 2 field QTY".
struct place {
  // The pointers are borrowed from the descriptor's names, so a place must not outlive the
  // descriptor; text() copies them into the message.
  const char *function;
  const char *param;
  int row;             // 0: not a table row
  const char *field;   // nullptr or "": the parameter itself
  std::string text() const {
    std::string t = std::string(function) + ": " + param;
    if (row > 0) t += " row " + std::to_string(row);
    if (field != nullptr && field[0] != '\0') t += " field " + std::string(field);
    return t;
  }
};

bool refuse(const place &where, const std::string &why) {
  tolvex_throw(types::failure::invalid_argument, where.text() + ": " + why);
  return false;
}

const char *type_word(zval *v) { return zend_zval_type_name(v); }

// An integer from an int or a text of an optional sign and digits only.
bool integer_of(zval *v, zend_long &out) {
  if (Z_TYPE_P(v) == IS_LONG) {
    out = Z_LVAL_P(v);
    return true;
  }
  if (Z_TYPE_P(v) != IS_STRING || Z_STRLEN_P(v) == 0) return false;
  const char *s = Z_STRVAL_P(v);
  // is_numeric_string alone would also take "1.5", "1e3" or blanks around the number, so the
  // characters are checked first. A lone sign has nothing after it and ends at i == n.
  size_t n = Z_STRLEN_P(v), i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == n) return false;
  for (size_t k = i; k < n; ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  zend_long value;
  double dval;
  // Digits alone can still be too many: is_numeric_string then reports IS_DOUBLE, and the value is
  // refused instead of rounded. With a 64-bit zend_long, "9223372036854775808" is such a value.
  if (is_numeric_string(s, n, &value, &dval, false) != IS_LONG) return false;  // beyond zend_long
  out = value;
  return true;
}

// A value that passed its checks but found no record to go into.
bool stored(const place &where, int rc) { return rc == 0 || refuse(where, "the record cannot be had"); }

bool store_int(const place &where, const types::field_type &t, cal_iface *iface, const cal_item *item, zval *v) {
  zend_long n;
  if (!integer_of(v, n)) {
    if (Z_TYPE_P(v) == IS_STRING)
      return refuse(where, "'" + std::string(Z_STRVAL_P(v), Z_STRLEN_P(v) > 40 ? 40 : Z_STRLEN_P(v)) +
                               "' is not an integer (an optional sign and digits)");
    return refuse(where, std::string("expects an integer, got ") + type_word(v));
  }
  if (n < t.min || n > t.max)
    return refuse(where, std::to_string(n) + " is out of range for a " + std::to_string(t.fixed_length) +
                             "-byte integer (" + std::to_string(t.min) + " to " + std::to_string(t.max) + ")");
  return stored(where, cal_put_integer(iface, item, n));
}

bool store_float(const place &where, cal_iface *iface, const cal_item *item, zval *v) {
  double d;
  if (Z_TYPE_P(v) == IS_DOUBLE) {
    d = Z_DVAL_P(v);
  } else if (Z_TYPE_P(v) == IS_LONG) {
    d = static_cast<double>(Z_LVAL_P(v));
  } else if (Z_TYPE_P(v) == IS_STRING && is_numeric_string(Z_STRVAL_P(v), Z_STRLEN_P(v), nullptr, &d, false) != 0) {
    zend_long l;
    if (is_numeric_string(Z_STRVAL_P(v), Z_STRLEN_P(v), &l, &d, false) == IS_LONG) d = static_cast<double>(l);
  } else {
    return refuse(where, std::string("expects a number, got ") + type_word(v));
  }
  if (!std::isfinite(d)) return refuse(where, "expects a finite number");
  return stored(where, cal_put_float(iface, item, d));
}

// A packed number: digits with at most one point and an optional sign; at
// most the field's integer digits and its decimals.
bool store_packed(const place &where, cal_iface *iface, const cal_item *item, zval *v) {
  const int decimals = cal_item_decimals(item), length = cal_item_length(item);
  std::string text, shown;  // shown: the value as the script wrote it, for messages
  if (Z_TYPE_P(v) == IS_LONG) {
    text = std::to_string(Z_LVAL_P(v));
  } else if (Z_TYPE_P(v) == IS_DOUBLE) {
    smart_str repr = {};
    smart_str_append_double(&repr, Z_DVAL_P(v), static_cast<int>(PG(serialize_precision)), false);
    smart_str_0(&repr);
    shown.assign(ZSTR_VAL(repr.s), ZSTR_LEN(repr.s));
    smart_str_free(&repr);
    // A float is inexact by nature (0.1 + 0.2): it is rounded to the field's
    // decimals, half away from zero as round() does, and written without an
    // exponent. Only what does not fit before the point is refused.
    if (!std::isfinite(Z_DVAL_P(v))) return refuse(where, "expects a finite number");
    double rounded = _php_math_round(Z_DVAL_P(v), decimals, PHP_ROUND_HALF_UP);
    zend_string *s = zend_strpprintf(0, "%.*F", decimals, rounded);
    text.assign(ZSTR_VAL(s), ZSTR_LEN(s));
    zend_string_release(s);
  } else if (Z_TYPE_P(v) == IS_STRING) {
    text.assign(Z_STRVAL_P(v), Z_STRLEN_P(v));
  } else {
    return refuse(where, std::string("expects a decimal number, got ") + type_word(v));
  }
  if (shown.empty()) shown = text.substr(0, 40);
  size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  std::string whole, fraction;
  bool point = false;
  for (size_t k = i; k < text.size(); ++k) {
    char c = text[k];
    if (c >= '0' && c <= '9') (point ? fraction : whole) += c;
    else if (c == '.' && !point) point = true;
    else return refuse(where, "'" + text.substr(0, 40) + "' is not a decimal number");
  }
  if (whole.empty() && fraction.empty()) return refuse(where, "'" + text.substr(0, 40) + "' is not a decimal number");
  whole.erase(0, whole.find_first_not_of('0') == std::string::npos ? whole.size() : whole.find_first_not_of('0'));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  int digits = 2 * length - 1;
  int int_digits = digits - decimals;
  if (static_cast<int>(whole.size()) > int_digits || static_cast<int>(fraction.size()) > decimals)
    return refuse(where, shown + " has more digits than the field holds (" + std::to_string(int_digits) +
                             " before the point, " + std::to_string(decimals) + " after it)");
  if (cal_put_packed(iface, item, text.data(), text.size()) != 0)
    return refuse(where, shown + " cannot be written as a packed number");
  return true;
}

// True for an empty text as well, so callers test the width or emptiness themselves.
bool digits_only(const char *s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

int two_digits(const char *s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

// YYYYMMDD of a day of the calendar, or the initial value 00000000.
bool existing_date(const char *s) {
  if (std::memcmp(s, "00000000", 8) == 0) return true;
  int year = two_digits(s) * 100 + two_digits(s + 2), month = two_digits(s + 4), day = two_digits(s + 6);
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// HHMMSS of a time of day (000000 is one).
bool existing_time(const char *s) { return two_digits(s) < 24 && two_digits(s + 2) < 60 && two_digits(s + 4) < 60; }

// DATE and TIME: exactly 8 or 6 digits of a date or time that exists, or a
// DateTimeInterface formatted so.
bool store_date_time(const place &where, const types::field_type &t, cal_iface *iface, const cal_item *item, zval *v) {
  bool date = t.conversion == types::conversion::date;
  size_t width = t.fixed_length;
  const char *what = date ? "a DATE of 8 digits (YYYYMMDD)" : "a TIME of 6 digits (HHMMSS)";
  if (Z_TYPE_P(v) == IS_OBJECT && instanceof_function(Z_OBJCE_P(v), php_date_get_interface_ce())) {
    zval format, formatted;
    ZVAL_STRING(&format, date ? "Ymd" : "His");
    zend_call_method_with_1_params(Z_OBJ_P(v), Z_OBJCE_P(v), nullptr, "format", &formatted, &format);
    zval_ptr_dtor(&format);
    if (Z_TYPE(formatted) != IS_STRING || Z_STRLEN(formatted) != width) {
      zval_ptr_dtor(&formatted);
      return refuse(where, std::string("the date cannot be written as ") + what);
    }
    int rc = cal_put_chars(iface, item, Z_STRVAL(formatted), width);
    zval_ptr_dtor(&formatted);
    return stored(where, rc);
  }
  if (Z_TYPE_P(v) != IS_STRING) return refuse(where, std::string("expects ") + what + ", got " + type_word(v));
  std::string shown(Z_STRVAL_P(v), Z_STRLEN_P(v) > 40 ? 40 : Z_STRLEN_P(v));
  if (Z_STRLEN_P(v) != width || !digits_only(Z_STRVAL_P(v), width))
    return refuse(where, std::string("expects ") + what + ", got '" + shown + "'");
  if (!(date ? existing_date(Z_STRVAL_P(v)) : existing_time(Z_STRVAL_P(v))))
    return refuse(where, "'" + shown + "' is not " + (date ? "a date that exists" : "a time of day (00:00:00 to 23:59:59)"));
  return stored(where, cal_put_chars(iface, item, Z_STRVAL_P(v), width));
}

bool store_numc(const place &where, cal_iface *iface, const cal_item *item, zval *v) {
  std::string text;
  if (Z_TYPE_P(v) == IS_LONG) text = std::to_string(Z_LVAL_P(v));
  else if (Z_TYPE_P(v) == IS_STRING) text.assign(Z_STRVAL_P(v), Z_STRLEN_P(v));
  else return refuse(where, std::string("expects a NUMC text of digits, got ") + type_word(v));
  size_t L = static_cast<size_t>(cal_item_length(item));
  if (Z_TYPE_P(v) == IS_LONG && Z_LVAL_P(v) < 0)
    return refuse(where, text + " is negative: a NUMC holds digits only, no sign");
  if (text.empty() || !digits_only(text.data(), text.size()))
    return refuse(where, "'" + text.substr(0, 40) + "' is not a NUMC value: it holds digits only");
  if (text.size() > L)
    return refuse(where, std::to_string(text.size()) + " digits do not fit a NUMC of " + std::to_string(L));
  return stored(where, cal_put_digits(iface, item, text.data(), text.size()));
}

// Cut at n bytes, moved back so that no UTF-8 sequence is split.
size_t utf8_cut(const char *s, size_t n) {
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

bool store_chars(const place &where, cal_iface *iface, const cal_item *item, zval *v, const call_options &o) {
  if (Z_TYPE_P(v) != IS_STRING && Z_TYPE_P(v) != IS_LONG && Z_TYPE_P(v) != IS_DOUBLE)
    return refuse(where, std::string("expects a string, got ") + type_word(v));
  zend_string *text = zval_get_string(v);
  size_t L = static_cast<size_t>(cal_item_length(item)), n = ZSTR_LEN(text);
  if (n > L) {
    if (!o.truncate) {
      zend_string_release(text);
      return refuse(where, std::to_string(n) + " bytes do not fit a CHAR of " + std::to_string(L) +
                               " (the option 'truncate' cuts it)");
    }
    n = utf8_cut(ZSTR_VAL(text), L);
  }
  int rc = cal_put_chars(iface, item, ZSTR_VAL(text), n);
  zend_string_release(text);
  return stored(where, rc);
}

bool store_raw(const place &where, cal_iface *iface, const cal_item *item, zval *v) {
  if (Z_TYPE_P(v) != IS_STRING) return refuse(where, std::string("expects a binary string, got ") + type_word(v));
  size_t L = static_cast<size_t>(cal_item_length(item));
  if (Z_STRLEN_P(v) > L)
    return refuse(where, std::to_string(Z_STRLEN_P(v)) + " bytes do not fit a RAW of " + std::to_string(L));
  return stored(where, cal_put_bytes(iface, item, Z_STRVAL_P(v), Z_STRLEN_P(v)));
}

bool store_field(const place &where, cal_iface *iface, const cal_item *item, zval *v, const call_options &o) {
  ZVAL_DEREF(v);
  if (Z_TYPE_P(v) == IS_ARRAY) return refuse(where, "expects a single value, got an array");
  const types::field_type *t = cal_item_field_type(item);
  switch (t ? t->conversion : types::conversion::text) {
    case types::conversion::integer: return store_int(where, *t, iface, item, v);
    case types::conversion::floating: return store_float(where, iface, item, v);
    case types::conversion::packed: return store_packed(where, iface, item, v);
    case types::conversion::date:
    case types::conversion::time: return store_date_time(where, *t, iface, item, v);
    case types::conversion::digits: return store_numc(where, iface, item, v);
    case types::conversion::raw: return store_raw(where, iface, item, v);
    case types::conversion::text:
    case types::conversion::table: break;
  }
  return store_chars(where, iface, item, v, o);
}

// A structure's fields from an array keyed by field name.
bool store_structure(place where, cal_iface *iface, zval *value, const call_options &o) {
  ZVAL_DEREF(value);
  if (Z_TYPE_P(value) != IS_ARRAY)
    return refuse(where, std::string("expects an array keyed by field name, got ") + type_word(value));
  zend_string *key;
  zend_ulong index;
  zval *v;
  char name[CAL_NAME_SIZE];
  ZEND_HASH_FOREACH_KEY_VAL(Z_ARRVAL_P(value), index, key, v) {
    if (key == nullptr) return refuse(where, "fields are keyed by name, not by position " + std::to_string(index));
    if (ZSTR_LEN(key) > CAL_NAME_LEN)
      return refuse(where, "unknown field " + std::string(ZSTR_VAL(key), ZSTR_LEN(key) > 40 ? 40 : ZSTR_LEN(key)));
    std::memcpy(name, ZSTR_VAL(key), ZSTR_LEN(key) + 1);
    __cal_toupper(name);
    cal_item *item = __cal_iface_item(iface, name);
    if (item == nullptr) return refuse(where, "unknown field " + std::string(name));
    place at = where;
    at.field = cal_item_name(item);
    if (!store_field(at, iface, item, v, o)) return false;
  }
  ZEND_HASH_FOREACH_END();
  return true;
}

bool store_table(place where, cal_iface *iface, zval *value, const call_options &o) {
  ZVAL_DEREF(value);
  if (Z_TYPE_P(value) != IS_ARRAY)
    return refuse(where, std::string("expects a list of rows, got ") + type_word(value));
  // A table received by a server is replaced by what the handler returns.
  cal_iface_forget_received(iface);
  if (__cal_table_in(iface, CAL_ITAB_CLEAR, 0) != 0) return refuse(where, __cal_get_message());
  zval *row;
  int n = 0;
  ZEND_HASH_FOREACH_VAL(Z_ARRVAL_P(value), row) {
    where.row = ++n;
    if (__cal_refresh_iface(iface) != 0) return refuse(where, __cal_get_message());
    if (!store_structure(where, iface, row, o)) return false;
    if (__cal_table_in(iface, CAL_ITAB_APPEND, 0) != 0) return refuse(where, __cal_get_message());
  }
  ZEND_HASH_FOREACH_END();
  return true;
}

const char *kind_word(int kind) { return kind == CAL_IMPORT ? "an import" : kind == CAL_EXPORT ? "an export" : "a table"; }

// ---- Reading ---------------------------------------------------------------------

void read_field(cal_iface *iface, const cal_item *item, const call_options &o, zval *out) {
  const types::field_type *t = cal_item_field_type(item);
  switch (t ? t->conversion : types::conversion::text) {
    case types::conversion::integer: ZVAL_LONG(out, static_cast<zend_long>(cal_get_integer(iface, item))); return;
    case types::conversion::floating: ZVAL_DOUBLE(out, cal_get_float(iface, item)); return;
    case types::conversion::packed: {
      char area[128];
      const char *text = cal_get_packed(iface, item, area, sizeof area);
      if (text == nullptr) ZVAL_NULL(out);  // not a packed number: no value to give
      else if (o.decimals_float) ZVAL_DOUBLE(out, zend_strtod(text, nullptr));
      else ZVAL_STRING(out, text);
      return;
    }
    case types::conversion::text:
    case types::conversion::table: break;
    default: break;
  }
  size_t n;
  const char *chars = cal_get_bytes(iface, item, &n);
  if (chars == nullptr) n = 0;
  // Characters lose their trailing blanks on request; the others are their every byte.
  if (o.rtrim && (t == nullptr || t->conversion == types::conversion::text))
    while (n > 0 && chars[n - 1] == ' ') --n;
  ZVAL_STRINGL(out, n > 0 ? chars : "", n);
}

void read_record(cal_iface *iface, const call_options &o, zval *out) {
  array_init_size(out, static_cast<uint32_t>(cal_iface_item_count(iface)));
  for (const cal_item *item = cal_iface_items(iface); item; item = cal_item_next(item)) {
    zval v;
    read_field(iface, item, o, &v);
    const char *name = cal_item_name(item);
    zend_hash_str_update(Z_ARRVAL_P(out), name, std::strlen(name), &v);
  }
}

}  // namespace

bool tolvex_read_options(const char *function, HashTable *options, call_options &out) {
  if (options == nullptr) return true;
  zend_string *key;
  zval *v;
  ZEND_HASH_FOREACH_STR_KEY_VAL(options, key, v) {
    std::string name = key ? ZSTR_VAL(key) : "";
    if (name == "decimals") {
      if (Z_TYPE_P(v) != IS_STRING || (!zend_string_equals_literal(Z_STR_P(v), "float") &&
                                       !zend_string_equals_literal(Z_STR_P(v), "string"))) {
        tolvex_throw(types::failure::invalid_argument, std::string(function) + ": the option 'decimals' is 'string' or 'float'");
        return false;
      }
      out.decimals_float = zend_string_equals_literal(Z_STR_P(v), "float");
    } else if (name == "rtrim" || name == "truncate") {
      // A flag is a bool: 'no' or 0 taken as a truth value would mean the opposite of what was meant.
      ZVAL_DEREF(v);
      if (Z_TYPE_P(v) != IS_TRUE && Z_TYPE_P(v) != IS_FALSE) {
        tolvex_throw(types::failure::invalid_argument, std::string(function) + ": the option '" + name +
                                                    "' is true or false, not " + zend_zval_type_name(v));
        return false;
      }
      (name == "rtrim" ? out.rtrim : out.truncate) = Z_TYPE_P(v) == IS_TRUE;
    } else if (name == "timeout") {
      ZVAL_DEREF(v);
      double seconds = Z_TYPE_P(v) == IS_LONG ? static_cast<double>(Z_LVAL_P(v)) : Z_TYPE_P(v) == IS_DOUBLE ? Z_DVAL_P(v) : -1;
      // Above a day is no bound a call can mean; NAN is none at all.
      if (!(seconds > 0 && seconds <= 86400)) {
        tolvex_throw(types::failure::invalid_argument,
                     std::string(function) + ": the option 'timeout' is a number of seconds above 0 (up to 86400)");
        return false;
      }
      out.timeout = seconds;
    } else if (name == "definition") {
      ZVAL_DEREF(v);
      if (Z_TYPE_P(v) != IS_ARRAY) {
        tolvex_throw(types::failure::invalid_argument, std::string(function) +
                                                    ": the option 'definition' is a definition array, not " +
                                                    zend_zval_type_name(v));
        return false;
      }
      out.definition = Z_ARRVAL_P(v);
    } else {
      tolvex_throw(types::failure::invalid_argument, std::string(function) + ": unknown option '" + name.substr(0, 40) +
                                                  "' (decimals, rtrim, truncate, definition, timeout)");
      return false;
    }
  }
  ZEND_HASH_FOREACH_END();
  return true;
}

namespace {

// The parameter a key names: of in_kind or a table, else (for the message)
// any of that name; nullptr when there is none.
cal_iface *parameter_of(cal_fce *fce, zend_string *key, int in_kind) {
  if (ZSTR_LEN(key) > CAL_NAME_LEN) return nullptr;
  char name[CAL_NAME_SIZE];
  std::memcpy(name, ZSTR_VAL(key), ZSTR_LEN(key) + 1);
  __cal_toupper(name);
  cal_iface *iface = nullptr;
  for (cal_iface *i = cal_fce_ifaces(fce); i; i = cal_iface_next(i)) {
    int kind = cal_iface_kind(i);
    if (std::strcmp(cal_iface_name(i), name) == 0 && (kind == in_kind || kind == CAL_TABLE || iface == nullptr))
      iface = i;
  }
  return iface;
}

// Every import that is not optional was given; false with the first one missing refused.
bool imports_given(cal_fce *fce, const std::vector<const cal_iface *> &given) {
  for (cal_iface *i = cal_fce_ifaces(fce); i; i = cal_iface_next(i)) {
    if (cal_iface_kind(i) != CAL_IMPORT || cal_iface_optional(i)) continue;
    bool found = false;
    for (const cal_iface *g : given) found = found || g == i;
    if (!found) {
      place where{cal_fce_name(fce), cal_iface_name(i), 0, nullptr};
      return refuse(where, "the import is not optional and was not given");
    }
  }
  return true;
}

}  // namespace

bool tolvex_fill(cal_fce *fce, HashTable *parameters, const call_options &o, int in_kind) {
  zend_string *key;
  zend_ulong index;
  zval *value;
  // Imports given, by position in the descriptor, to find the missing ones.
  std::vector<const cal_iface *> given;
  ZEND_HASH_FOREACH_KEY_VAL(parameters, index, key, value) {
    place where{cal_fce_name(fce), "", 0, nullptr};
    if (key == nullptr) {
      tolvex_throw(types::failure::invalid_argument, std::string(cal_fce_name(fce)) +
                                                         ": parameters are keyed by name, not by position " +
                                                         std::to_string(index));
      return false;
    }
    cal_iface *iface = parameter_of(fce, key, in_kind);
    if (iface == nullptr) {
      std::string shown(ZSTR_VAL(key), ZSTR_LEN(key) > 40 ? 40 : ZSTR_LEN(key));
      tolvex_throw(types::failure::invalid_argument, std::string(cal_fce_name(fce)) + ": unknown parameter " + shown);
      return false;
    }
    where.param = cal_iface_name(iface);
    const int kind = cal_iface_kind(iface);
    if (kind != in_kind && kind != CAL_TABLE) {
      refuse(where, std::string("is ") + kind_word(kind) + " parameter, not " + kind_word(in_kind));
      return false;
    }
    ZVAL_DEREF(value);
    if (Z_TYPE_P(value) == IS_NULL) continue;  // not given
    bool ok;
    if (kind == CAL_TABLE) {
      ok = store_table(where, iface, value, o);
    } else if (cal_iface_scalar(iface)) {
      ok = store_field(where, iface, cal_iface_items(iface), value, o);
    } else {
      ok = store_structure(where, iface, value, o);
    }
    if (!ok) return false;
    if (kind != CAL_TABLE) cal_iface_mark_set(iface);
    given.push_back(iface);
  }
  ZEND_HASH_FOREACH_END();
  return in_kind != CAL_IMPORT || imports_given(fce, given);
}

void tolvex_collect(cal_fce *fce, int out_kind, const call_options &o, zval *out) {
  array_init(out);
  for (cal_iface *iface = cal_fce_ifaces(fce); iface; iface = cal_iface_next(iface)) {
    zval v;
    const int kind = cal_iface_kind(iface);
    if (kind == CAL_TABLE) {
      int rows = __cal_table_in(iface, CAL_ITAB_COUNT, 0);
      array_init_size(&v, rows > 0 ? static_cast<uint32_t>(rows) : 0);
      for (int r = 1; r <= rows; ++r) {
        if (__cal_table_in(iface, CAL_ITAB_READ, r) != 0) break;
        zval row;
        read_record(iface, o, &row);
        add_next_index_zval(&v, &row);
      }
    } else if (kind == out_kind && cal_iface_has_record(iface)) {
      if (cal_iface_scalar(iface)) read_field(iface, cal_iface_items(iface), o, &v);
      else read_record(iface, o, &v);
    } else {
      continue;
    }
    const char *name = cal_iface_name(iface);
    zend_hash_str_update(Z_ARRVAL_P(out), name, std::strlen(name), &v);
  }
}

bool tolvex_prepare_call(cal_fce *fce, HashTable *parameters, HashTable *options, call_options &o) {
  if (!tolvex_read_options(cal_fce_name(fce), options, o)) return false;
  // Every record back to its initial values: nothing of an earlier call is sent again.
  __cal_refresh_interfaces(fce, CAL_KIND_ANY);
  return tolvex_fill(fce, parameters, o, CAL_IMPORT);
}

bool tolvex_call_outcome(cal_fce *fce, int rc, const call_options &o, zval *return_value) {
  if (rc == RFC_OK) {
    tolvex_collect(fce, CAL_EXPORT, o, return_value);
    return true;
  }
  if (rc == RFC_EXCEPTION && cal_fce_exception(fce) != nullptr) {
    std::string key = cal_fce_exception(fce);
    tolvex_throw(types::failure::application_exception, std::string(cal_fce_name(fce)) + " raised " + key, key.c_str());
    return false;
  }
  tolvex_throw_library(cal_fce_name(fce), rc);
  return false;
}

bool tolvex_invoke(connection_obj *c, RFC_HANDLE handle, cal_fce *fce, HashTable *parameters, HashTable *options,
                   zval *return_value) {
  call_meter meter;
  tolvex_meter_start(meter, handle);
  call_options o;
  bool ok = tolvex_prepare_call(fce, parameters, options, o);
  if (ok) {
    tolvex_meter_sent(meter);
    int rc = __cal_fce_call(fce, handle);
    tolvex_meter_answered(meter);
    ok = tolvex_call_outcome(fce, rc, o, return_value);
  }
  if (c != nullptr) tolvex_meter_finish(meter, c->stats, &c->on_call, cal_fce_name(fce), ok);
  // The callback may have thrown after a call that succeeded: its value goes.
  if (ok && EG(exception) != nullptr) {
    zval_ptr_dtor(return_value);
    ZVAL_NULL(return_value);
    return false;
  }
  return ok;
}
