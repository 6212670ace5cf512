// Internal table functions: rows of a table parameter, built in its work area.
#include "cal/cal.h"
#include "module/common.h"
#include "module/script_values.h"

namespace {

// The common start: conversions in order (name, row array, row number), then
// the upper-cased name and the resource. nullptr when the function must end.
struct TableArgs {
  function_rec *rec = nullptr;
  cal_iface *iface = nullptr;  // found once per call; nullptr takes the path by name, which says why
  const char *name = nullptr;
  HashTable *row = nullptr;
  int number = 0;
  char short_name[64];  // table names are short; a longer one takes a heap copy
  char *heap_name = nullptr;
  ~TableArgs() {
    if (heap_name) efree(heap_name);
  }
};

bool table_args(zend_execute_data *execute_data, int row_arg, int number_arg, TableArgs &a) {
  zval *name = TOLVEX_ARG(2);
  convert_to_string(name);
  if (row_arg) {
    convert_to_array(TOLVEX_ARG(row_arg));
    a.row = Z_ARRVAL_P(TOLVEX_ARG(row_arg));
  }
  if (number_arg) {
    convert_to_long(TOLVEX_ARG(number_arg));
    zend_long n = Z_LVAL_P(TOLVEX_ARG(number_arg));
    // Out-of-range numbers become a row number no table has.
    a.number = n < 0 || n > INT_MAX ? -1 : static_cast<int>(n);
  }
  a.rec = tolvex_fetch_function(TOLVEX_ARG(1));
  if (a.rec == nullptr) return false;
  // A script names a table by the same string call after call: the table
  // found for that string last is taken again, with no copy or search.
  if (a.rec->last_table && Z_STR_P(name) == a.rec->last_table_name) {
    a.iface = a.rec->last_table;
    a.name = cal_iface_name(a.iface);  // the name it was found by: an upper-cased copy of the string
    return true;
  }
  a.name = tolvex_upper_name(Z_STRVAL_P(name), Z_STRLEN_P(name), a.short_name, sizeof a.short_name, &a.heap_name);
  a.iface = __cal_find_iface(a.rec->fce, a.name, CAL_TABLE);
  if (a.iface) tolvex_remember_table(a.rec, Z_STR_P(name), a.iface);
  return true;
}

int refresh(TableArgs &a) {
  return a.iface ? __cal_refresh_iface(a.iface) : __cal_refresh_internal_buffer(a.rec->fce, a.name, CAL_TABLE);
}

// Resets the work area and fills it from the row array.
bool build_row(TableArgs &a) {
  if (refresh(a) != 0 || tolvex_store_items_in(a.rec->fce, CAL_TABLE, a.name, a.iface, a.row) != 0) {
    tolvex_warn(__cal_get_message());
    return false;
  }
  return true;
}

bool table_op(TableArgs &a, int operation) {
  int rc = a.iface ? __cal_table_in(a.iface, operation, a.number) : __cal_table(a.rec->fce, operation, a.name, a.number);
  if (rc < 0) {
    tolvex_warn(__cal_get_message());
    return false;
  }
  return true;
}

}  // namespace

ZEND_FUNCTION(tolvex_table_init) {
  TOLVEX_CHECK_ARGS(2, 2);
  TableArgs a;
  if (!table_args(execute_data, 0, 0, a)) RETURN_FALSE;
  if (refresh(a) != 0) {
    tolvex_warn(__cal_get_message());
    RETURN_FALSE;
  }
  RETURN_BOOL(table_op(a, CAL_ITAB_CLEAR));
}

ZEND_FUNCTION(tolvex_table_append) {
  TOLVEX_CHECK_ARGS(3, 3);
  TableArgs a;
  if (!table_args(execute_data, 3, 0, a)) RETURN_FALSE;
  RETURN_BOOL(build_row(a) && table_op(a, CAL_ITAB_APPEND));
}

ZEND_FUNCTION(tolvex_table_insert) {
  TOLVEX_CHECK_ARGS(4, 4);
  TableArgs a;
  if (!table_args(execute_data, 3, 4, a)) RETURN_FALSE;
  RETURN_BOOL(build_row(a) && table_op(a, CAL_ITAB_INSERT));
}

ZEND_FUNCTION(tolvex_table_modify) {
  TOLVEX_CHECK_ARGS(4, 4);
  TableArgs a;
  if (!table_args(execute_data, 3, 4, a)) RETURN_FALSE;
  RETURN_BOOL(build_row(a) && table_op(a, CAL_ITAB_MODIFY));
}

ZEND_FUNCTION(tolvex_table_remove) {
  TOLVEX_CHECK_ARGS(3, 3);
  TableArgs a;
  if (!table_args(execute_data, 0, 3, a)) RETURN_FALSE;
  RETURN_BOOL(table_op(a, CAL_ITAB_DELETE));
}

ZEND_FUNCTION(tolvex_table_read) {
  TOLVEX_CHECK_ARGS(3, 3);
  TableArgs a;
  if (!table_args(execute_data, 0, 3, a)) RETURN_FALSE;
  if (!table_op(a, CAL_ITAB_READ)) RETURN_FALSE;
  if (!tolvex_read_items_in(a.rec->fce, CAL_TABLE, a.name, a.iface, return_value)) {
    tolvex_warn(__cal_get_message());
    RETURN_FALSE;
  }
}

// The row count, or -1 without a warning when the layer fails.
ZEND_FUNCTION(tolvex_table_rows) {
  TOLVEX_CHECK_ARGS(2, 2);
  TableArgs a;
  if (!table_args(execute_data, 0, 0, a)) RETURN_FALSE;
  RETURN_LONG(a.iface ? __cal_table_in(a.iface, CAL_ITAB_COUNT, 0) : __cal_table(a.rec->fce, CAL_ITAB_COUNT, a.name, 0));
}
