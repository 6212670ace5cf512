/* This is a generated file, edit the .stub.php file instead.
 * Stub hash: 5a9c84aabef0909633639a6039299cb35fc77a96 */

ZEND_BEGIN_ARG_INFO_EX(arginfo_tolvex_open, 0, 0, 1)
	ZEND_ARG_TYPE_INFO(0, login, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_error, 0, 0, IS_STRING, 0)
	ZEND_ARG_VARIADIC_TYPE_INFO(0, ignored, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_close, 0, 1, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, connection, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_set_code_page, 0, 2, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, connection, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, code_page, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_tolvex_attributes, 0, 1, MAY_BE_ARRAY|MAY_BE_FALSE)
	ZEND_ARG_TYPE_INFO(0, connection, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_set_trace, 0, 2, IS_VOID, 0)
	ZEND_ARG_TYPE_INFO(0, connection, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, on, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_tolvex_get_ticket, 0, 1, MAY_BE_STRING|MAY_BE_FALSE)
	ZEND_ARG_TYPE_INFO(0, connection, IS_MIXED, 0)
ZEND_END_ARG_INFO()


ZEND_FUNCTION(tolvex_open);
ZEND_FUNCTION(tolvex_error);
ZEND_FUNCTION(tolvex_close);
ZEND_FUNCTION(tolvex_set_code_page);
ZEND_FUNCTION(tolvex_attributes);
ZEND_FUNCTION(tolvex_set_trace);
ZEND_FUNCTION(tolvex_get_ticket);


static const zend_function_entry ext_functions[] = {
	ZEND_FE(tolvex_open, arginfo_tolvex_open)
	ZEND_FE(tolvex_error, arginfo_tolvex_error)
	ZEND_FE(tolvex_close, arginfo_tolvex_close)
	ZEND_FE(tolvex_set_code_page, arginfo_tolvex_set_code_page)
	ZEND_FE(tolvex_attributes, arginfo_tolvex_attributes)
	ZEND_FE(tolvex_set_trace, arginfo_tolvex_set_trace)
	ZEND_FE(tolvex_get_ticket, arginfo_tolvex_get_ticket)
	ZEND_FE_END
};
