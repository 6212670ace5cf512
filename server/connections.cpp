// Server connections, registration queries, and the map-driven dispatch.
#include "cal/cal.h"
#include "module/script_values.h"
#include "server/serving.h"

// Takes either an argument array or one connect string, and returns a connection resource, or
// false after a warning with the library's last error.
ZEND_FUNCTION(tolvex_server_accept) {
  TOLVEX_CHECK_ARGS(1, 1);
  zval *start = TOLVEX_ARG(1);
  RFC_HANDLE handle;
  if (Z_TYPE_P(start) == IS_ARRAY) {
    // Positions 0 .. n-1 give argv[0 .. n-1]; a missing position stays null.
    // Elements that are not strings pass their text.
    HashTable *ht = Z_ARRVAL_P(start);
    uint32_t n = zend_hash_num_elements(ht);
    // ecalloc zeroes the memory, so the extra element leaves argv[n] null as the end mark, as in a
    // C main.
    auto **argv = static_cast<char **>(ecalloc(n + 1, sizeof(char *)));
    auto **texts = static_cast<zend_string **>(ecalloc(n + 1, sizeof(zend_string *)));
    for (uint32_t i = 0; i < n; ++i) {
      zval *element = zend_hash_index_find(ht, i);
      if (element == nullptr) continue;
      // zval_get_string returns a reference that must be released. argv only points into these
      // strings, so texts keeps them alive until RfcAccept has returned.
      texts[i] = zval_get_string(element);
      argv[i] = ZSTR_VAL(texts[i]);
    }
    handle = RfcAccept(argv);
    for (uint32_t i = 0; i < n; ++i)
      if (texts[i]) zend_string_release(texts[i]);
    efree(texts);
    efree(argv);
  } else {
    convert_to_string(start);
    handle = RfcAcceptExt(Z_STRVAL_P(start));
  }
  if (handle == RFC_HANDLE_NULL) {
    tolvex_warn(__cal_last_error());
    RETURN_FALSE;
  }
  // From the registration on, the record belongs to the resource. The zero in opened_by_client
  // tells an accepted connection from one this side opened.
  auto *rec = static_cast<handle_rec *>(ecalloc(1, sizeof(handle_rec)));
  rec->rfc_handle = handle;
  rec->opened_by_client = 0;
  RETURN_RES(zend_register_resource(rec, le_tolvex_handle));
}

namespace {

// Converts the script's arguments in place, so that Z_STRVAL_P is valid on each even if numbers
// were passed. The parameter has the name ZEND_FUNCTION gives its frame, because TOLVEX_ARG is
// handed only the position.
void convert_registration_args(zend_execute_data *execute_data) {
  for (int i = 1; i <= 3; ++i) convert_to_string(TOLVEX_ARG(i));
}

}  // namespace

ZEND_FUNCTION(tolvex_server_register_check) {
  TOLVEX_CHECK_ARGS(3, 3);
  convert_registration_args(execute_data);
  int total = 0, init = 0, ready = 0, busy = 0;
  RFC_ERROR_INFO_EX info;
  memset(&info, 0, sizeof info);
  RFC_RC rc = RfcCheckRegisterServer(Z_STRVAL_P(TOLVEX_ARG(1)), Z_STRVAL_P(TOLVEX_ARG(2)), Z_STRVAL_P(TOLVEX_ARG(3)),
                                     &total, &init, &ready, &busy, &info);
  // A script tells the outcomes apart by type: an integer is the library's failure code, an array
  // holds the counters.
  if (rc != RFC_OK) RETURN_LONG(rc);
  array_init(return_value);
  add_assoc_long(return_value, "ntotal", total);
  add_assoc_long(return_value, "ninit", init);
  add_assoc_long(return_value, "nready", ready);
  add_assoc_long(return_value, "nbusy", busy);
}

ZEND_FUNCTION(tolvex_server_register_cancel) {
  TOLVEX_CHECK_ARGS(3, 3);
  convert_registration_args(execute_data);
  int total = 0, cancelled = 0;
  RFC_ERROR_INFO_EX info;
  memset(&info, 0, sizeof info);
  RFC_RC rc = RfcCancelRegisterServer(Z_STRVAL_P(TOLVEX_ARG(1)), Z_STRVAL_P(TOLVEX_ARG(2)),
                                      Z_STRVAL_P(TOLVEX_ARG(3)), &total, &cancelled, &info);
  if (rc != RFC_OK) RETURN_LONG(rc);
  array_init(return_value);
  add_assoc_long(return_value, "ntotal", total);
  add_assoc_long(return_value, "ncancel", cancelled);
}

ZEND_FUNCTION(tolvex_allow_start_program) {
  TOLVEX_CHECK_ARGS(0, 2);
  // Stays null when the script passes no argument, so the library can tell that from a given list.
  const char *programs = nullptr;
  if (ZEND_NUM_ARGS() >= 1) {
    convert_to_string(TOLVEX_ARG(1));
    programs = Z_STRVAL_P(TOLVEX_ARG(1));
  }
  RFC_RC rc = RfcAllowStartProgram(programs);
  if (rc != RFC_OK) {
    php_error_docref(nullptr, E_WARNING, "RfcAllowStartProgram failed with code = %d", rc);
    RETURN_FALSE;
  }
  RETURN_TRUE;
}

// Serves at most one call: optionally waits, gets the function's name, looks it up in the map and
// hands over to tolvex_serve_call. Returns 0, RFC_RETRY when the wait ended without a request, or
// a failure code.
ZEND_FUNCTION(tolvex_server_dispatch) {
  TOLVEX_CHECK_ARGS(2, 3);
  zval *map = TOLVEX_ARG(2);
  convert_to_array(map);
  zend_long wait = 0;
  if (ZEND_NUM_ARGS() == 3) {
    convert_to_long(TOLVEX_ARG(3));
    wait = Z_LVAL_P(TOLVEX_ARG(3));
  }
  zend_resource *conn_res = tolvex_find_resource(TOLVEX_ARG(1), le_tolvex_handle);
  if (conn_res == nullptr) {
    tolvex_warn("Invalid resource for RFC connection");
    RETURN_LONG(-1);
  }
  RFC_HANDLE handle = static_cast<handle_rec *>(conn_res->ptr)->rfc_handle;
  if (wait != 0) {
    // Clamped because a plain cast would wrap: with a 64-bit zend_long, 3000000000 becomes
    // 2147483647 here instead of -1294967296.
    int w = wait > INT_MAX ? INT_MAX : (wait < INT_MIN ? INT_MIN : static_cast<int>(wait));
    // Only RFC_RETRY ends the dispatch here. Any other result goes on to RfcGetNameEx, whose own
    // code then decides.
    if (RfcWaitForRequest(handle, w) == RFC_RETRY) RETURN_LONG(RFC_RETRY);
  }
  char name[RFC_FUNCTIONNAME_LN + 2];
  memset(name, 0, sizeof name);
  RFC_RC rc = RfcGetNameEx(handle, name);
  // There is nothing to look up in the map for this code, so the script gets the same 0 as for a
  // served call.
  if (rc == RFC_SYSTEM_CALLED) RETURN_LONG(0);
  if (rc != RFC_OK) RETURN_LONG(rc);
  // The lookup is by exact key, so the script's map must have its names in upper case.
  __cal_toupper(name);

  char message[TOLVEX_MESSAGE_SIZE];
  message[0] = '\0';
  int result;
  // A name of digits is an integer key in a script's array: look it up as PHP would.
  zval *entry = zend_symtable_str_find(Z_ARRVAL_P(map), name, strlen(name));
  // A missing name and an entry that is not a function resource both give null, and so the same
  // message.
  zend_resource *fres = entry ? tolvex_find_resource(entry, le_tolvex_function) : nullptr;
  if (fres == nullptr) {
    snprintf(message, sizeof message, "RFC function %s is not implemented in this server program", name);
    result = -1;
  } else {
    result = tolvex_serve_call(handle, static_cast<function_rec *>(fres->ptr), entry, name, message);
  }
  if (result != 0) {
    // The abort needs the open handle, so it comes before zend_list_close, which runs the
    // resource's destructor even while script variables still refer to it.
    RfcAbort(handle, message);
    zend_list_close(conn_res);
    tolvex_warn(message);
  }
  RETURN_LONG(result);
}

// Reads what __sal_get_data stored for the current call, so it is of use inside the script
// function being served.
ZEND_FUNCTION(tolvex_server_import) {
  TOLVEX_CHECK_ARGS(2, 2);
  tolvex_read_parameter(execute_data, return_value, CAL_IMPORT);
}

// Values must be stored before the script function returns: tolvex_serve_call sends them right
// after that and then resets the descriptor. If the function returns a non-empty string, an
// exception is raised and they are not sent.
ZEND_FUNCTION(tolvex_server_export) {
  TOLVEX_CHECK_ARGS(3, 3);
  tolvex_store_parameter(execute_data, return_value, CAL_EXPORT);
}
