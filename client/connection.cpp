// Connection functions: open, close, last error, code page, attributes,
// logon ticket and trace.
#include <cstring>
#include <string>

#include "cal/texts.h"
#include "module/login.h"
#include "module/common.h"

// Builds a connect string from the login array, opens the connection and hands the handle to PHP
// as a resource. A refused login warns with its reason before any open is tried; a failed open
// warns with the layer's message.
ZEND_FUNCTION(tolvex_open) {
  TOLVEX_CHECK_ARGS(1, 1);
  zval *login = TOLVEX_ARG(1);
  convert_to_array(login);

  size_t size = 0;
  std::string refusal;
  char *connect_string = tolvex_connect_string(Z_ARRVAL_P(login), &size, &refusal);
  if (connect_string == nullptr) {
    tolvex_warn(refusal.c_str());
    RETURN_FALSE;
  }

  RFC_HANDLE handle = __cal_open(connect_string);
  // The buffer holds the password: wipe it before it goes back to the allocator.
  ZEND_SECURE_ZERO(connect_string, size);
  // Freed before the handle is tested, so the failure path releases it too.
  efree(connect_string);

  if (handle == RFC_HANDLE_NULL) {
    tolvex_warn(__cal_get_message());
    RETURN_FALSE;
  }
  handle_rec *rec = tolvex_new_handle_rec(handle);
  rec->opened_by_client = 1;
  RETURN_RES(zend_register_resource(rec, le_tolvex_handle));
}

ZEND_FUNCTION(tolvex_close) {
  TOLVEX_CHECK_ARGS(1, 1);
  // The resource itself is looked up, not just its record, because zend_list_close needs it.
  zend_resource *res = tolvex_find_resource(TOLVEX_ARG(1), le_tolvex_handle);
  if (res == nullptr) {
    tolvex_warn("Invalid resource for RFC connection");
    RETURN_FALSE;
  }
  if (static_cast<handle_rec *>(res->ptr)->persistent) {
    tolvex_warn("A persistent connection stays open for later requests: close it with Tolvex\\Connection::close()");
    RETURN_FALSE;
  }
  // Runs the resource's destructor now, even if other script variables still refer to it.
  zend_list_close(res);
  RETURN_TRUE;
}

// Takes any arguments and ignores them.
ZEND_FUNCTION(tolvex_error) { RETURN_STRING(__cal_last_error()); }

ZEND_FUNCTION(tolvex_set_code_page) {
  TOLVEX_CHECK_ARGS(2, 2);
  zval *code_page = TOLVEX_ARG(2);
  // Converted before the connection is fetched: an object's __toString runs script code, which
  // could close the connection and leave rec dangling.
  convert_to_string(code_page);
  handle_rec *rec = tolvex_fetch_connection(TOLVEX_ARG(1));
  if (rec == nullptr) RETURN_FALSE;
  if (RfcSetCodePage(rec->rfc_handle, Z_STRVAL_P(code_page)) != RFC_OK) {
    php_error_docref(nullptr, E_WARNING, "Cannot set codepage %s", Z_STRVAL_P(code_page));
    RETURN_FALSE;
  }
  RETURN_TRUE;
}

ZEND_FUNCTION(tolvex_attributes) {
  TOLVEX_CHECK_ARGS(1, 1);
  handle_rec *rec = tolvex_fetch_connection(TOLVEX_ARG(1));
  if (rec == nullptr) RETURN_FALSE;
  // Fills return_value directly, so success needs no RETURN macro.
  if (!tolvex_attributes_array(rec->rfc_handle, return_value)) {
    tolvex_warn("RfcGetAttributes error");
    RETURN_FALSE;
  }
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
  // The bounded scan keeps a ticket that fills the whole buffer without a NUL from being read past
  // its end.
  RETURN_STRINGL(ticket, strnlen(ticket, sizeof ticket));
}

ZEND_FUNCTION(tolvex_set_trace) {
  TOLVEX_CHECK_ARGS(2, 2);
  zval *on = TOLVEX_ARG(2);
  // PHP's truth rules decide: "0" and "" switch the trace off, while "off" switches it on.
  convert_to_boolean(on);
  // Anything but a live connection addresses the library-wide trace.
  handle_rec *rec = tolvex_find_connection(TOLVEX_ARG(1));
  RfcSetTrace(rec ? rec->rfc_handle : RFC_HANDLE_NULL, Z_TYPE_P(on) == IS_TRUE ? 1 : 0);
}
