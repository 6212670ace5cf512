// The debug listing: a function descriptor as an HTML fragment.
//
// Names and values come from scripts and from the remote system, so the four
// characters that HTML gives a meaning (<, >, & and ") are printed as
// entities; a text without them prints as it is.
#include "cal/cal.h"
#include "module/common.h"

namespace {

// An escaped copy of a text (none prints as the empty text); the buffer is
// request memory and released by the caller with zend_string_release.
zend_string *html(const char *text) {
  if (text == nullptr) text = "";
  size_t n = strlen(text);
  size_t extra = 0;
  for (size_t i = 0; i < n; ++i) {
    switch (text[i]) {
      case '<':
      case '>': extra += 3; break;
      case '&': extra += 4; break;
      case '"': extra += 5; break;
    }
  }
  zend_string *out = zend_string_alloc(n + extra, 0);
  char *p = ZSTR_VAL(out);
  for (size_t i = 0; i < n; ++i) {
    switch (text[i]) {
      case '<': memcpy(p, "&lt;", 4); p += 4; break;
      case '>': memcpy(p, "&gt;", 4); p += 4; break;
      case '&': memcpy(p, "&amp;", 5); p += 5; break;
      case '"': memcpy(p, "&quot;", 6); p += 6; break;
      default: *p++ = text[i];
    }
  }
  *p = '\0';
  return out;
}

// printf with one text argument, escaped.
void print_text(const char *format, const char *text) {
  zend_string *t = html(text);
  php_printf(format, ZSTR_VAL(t));
  zend_string_release(t);
}

void print_value(cal_fce *fce, int kind, const char *iface, const char *item) {
  print_text("<td>\"%s\"</td>", __cal_get(fce, kind, iface, item));
}

const char *const SECTION[] = {"", "IMPORT", "EXPORT", "TABLE"};

void print_definition(const cal_iinfo *info) {
  for (int kind = CAL_IMPORT; kind <= CAL_TABLE; ++kind) {
    php_printf("<h3>%s</h3>\n<table>", SECTION[kind]);
    for (const cal_iinfo *i = info; i->name != nullptr; ++i) {
      if (i->kind != kind) continue;
      for (int k = 0; k < i->item_count; ++k) {
        const cal_typeinfo &t = i->typeinfo[k];
        php_printf("<tr>");
        if (k == 0)
          print_text(i->optional ? "<td><b>%s /o/</b></td>" : "<td><b>%s</b></td>", i->name);
        else
          php_printf("<td></td>");
        zend_string *name = html(t.name);
        php_printf("<td>%s</td><td>%c</td><td>%d</td><td>%d</td><td>offset = %d</td></tr>\n", ZSTR_VAL(name),
                   t.letter, t.length, t.decimals, t.offset);
        zend_string_release(name);
      }
    }
    php_printf("</table>");
  }
}

void print_values(cal_fce *fce, const cal_iinfo *info) {
  static const char *const HEADING[] = {
      "", "<h3>Value of import (input) parameter <b>%s</b>%s (memory = %d):</h3>",
      "<h3>Value of export (output) parameter <b>%s</b>%s (memory = %d):</h3>",
      "<h3>Internal table <b>%s</b>%s (memory = %d):</h3>"};
  for (int kind = CAL_IMPORT; kind <= CAL_TABLE; ++kind) {
    for (const cal_iinfo *i = info; i->name != nullptr; ++i) {
      if (i->kind != kind) continue;
      zend_string *name = html(i->name);
      php_printf(HEADING[kind], ZSTR_VAL(name), i->optional ? " (optional)" : "", i->record_length);
      zend_string_release(name);
      // A table is its rows whatever its first item is called.
      bool structured = i->item_count > 0 && (kind == CAL_TABLE || i->typeinfo[0].name[0] != '\0');
      if (structured) {
        php_printf("<table><tr>");
        for (int k = 0; k < i->item_count; ++k) print_text("<td><b>%s</b></td>", i->typeinfo[k].name);
        php_printf("</tr>");
        if (kind != CAL_TABLE) {
          php_printf("<tr>");
          for (int k = 0; k < i->item_count; ++k) print_value(fce, kind, i->name, i->typeinfo[k].name);
          php_printf("</tr></table>");
        } else {
          int rows = __cal_table(fce, CAL_ITAB_COUNT, i->name, 0);
          for (int row = 1; row <= rows; ++row) {
            php_printf("<tr>");
            __cal_table(fce, CAL_ITAB_READ, i->name, row);
            for (int k = 0; k < i->item_count; ++k) print_value(fce, CAL_TABLE, i->name, i->typeinfo[k].name);
            php_printf("</tr>");
          }
          php_printf("</table><p>%d rows", rows);
        }
      } else {
        // An unnamed single item: its value alone.
        print_text("\"%s\"", __cal_get(fce, kind, i->name, ""));
      }
    }
  }
}

}  // namespace

ZEND_FUNCTION(tolvex_function_debug_info) {
  TOLVEX_CHECK_ARGS(1, 2);
  function_rec *rec = tolvex_fetch_function(TOLVEX_ARG(1));
  if (rec == nullptr) RETURN_FALSE;
  cal_fce *fce = rec->fce;
  cal_iinfo *info = __cal_fce_getinterface(fce, nullptr, CAL_KIND_ANY);
  zend_string *name = html(cal_fce_name(fce)), *release = html(cal_fce_release(fce));
  php_printf(cal_fce_unicode(fce) ? "<h3>Function module: %s (remote system: %s Unicode)</h3>\n"
                          : "<h3>Function module: %s (remote system: %s)</h3>\n",
             ZSTR_VAL(name), ZSTR_VAL(release));
  zend_string_release(name);
  zend_string_release(release);
  if (info == nullptr) return;
  if (ZEND_NUM_ARGS() == 1) print_definition(info);
  print_values(fce, info);
  __cal_fce_freeinterface(info);
}
