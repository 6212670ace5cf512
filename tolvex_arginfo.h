/* This is a generated file, edit the .stub.php file instead.
 * Stub hash: 52955aac3817ad69f94281947d6e0d8f25ad9a4e */

ZEND_BEGIN_ARG_INFO_EX(arginfo_tolvex_open, 0, 0, 1)
	ZEND_ARG_TYPE_INFO(0, login, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_tolvex_function_discover, 0, 0, 2)
	ZEND_ARG_TYPE_INFO(0, connection, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, keep_blanks, IS_MIXED, 0, "false")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_tolvex_function_define, 0, 0, 3)
	ZEND_ARG_TYPE_INFO(0, connection, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, definition, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, keep_blanks, IS_MIXED, 0, "false")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_tolvex_function_interface, 0, 1, MAY_BE_ARRAY|MAY_BE_FALSE)
	ZEND_ARG_TYPE_INFO(0, function, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_function_debug_info, 0, 1, _IS_BOOL, 1)
	ZEND_ARG_TYPE_INFO(0, function, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, no_definition, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_optional, 0, 3, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, function, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, flag, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_import, 0, 3, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, function, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, value, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_tolvex_export, 0, 2, MAY_BE_STRING|MAY_BE_ARRAY|MAY_BE_FALSE)
	ZEND_ARG_TYPE_INFO(0, function, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_table_init, 0, 2, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, function, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_table_append, 0, 3, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, function, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, row, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_table_insert, 0, 4, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, function, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, row, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, number, IS_MIXED, 0)
ZEND_END_ARG_INFO()

#define arginfo_tolvex_table_modify arginfo_tolvex_table_insert

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_table_remove, 0, 3, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, function, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, number, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_tolvex_table_read, 0, 3, MAY_BE_ARRAY|MAY_BE_FALSE)
	ZEND_ARG_TYPE_INFO(0, function, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, number, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_tolvex_table_rows, 0, 2, MAY_BE_LONG|MAY_BE_FALSE)
	ZEND_ARG_TYPE_INFO(0, function, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_call_and_receive, 0, 1, IS_LONG, 0)
	ZEND_ARG_TYPE_INFO(0, function, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_error, 0, 0, IS_STRING, 0)
	ZEND_ARG_VARIADIC_TYPE_INFO(0, ignored, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_function_free, 0, 1, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, function, IS_MIXED, 0)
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

ZEND_BEGIN_ARG_INFO_EX(arginfo_tolvex_server_accept, 0, 0, 1)
	ZEND_ARG_TYPE_INFO(0, start_parameters, IS_MIXED, 0)
ZEND_END_ARG_INFO()

#define arginfo_tolvex_server_import arginfo_tolvex_export

#define arginfo_tolvex_server_export arginfo_tolvex_import

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_server_dispatch, 0, 2, IS_LONG, 0)
	ZEND_ARG_TYPE_INFO(0, connection, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, functions, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, wait_time, IS_MIXED, 0, "0")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_trfc_install, 0, 5, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO(0, check_tid, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, commit, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, rollback, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, confirm, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, dispatcher, IS_MIXED, 0)
ZEND_END_ARG_INFO()

#define arginfo_tolvex_trfc_dispatch arginfo_tolvex_server_dispatch

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_trfc_call, 0, 2, IS_LONG, 0)
	ZEND_ARG_TYPE_INFO(0, function, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, tid, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_tolvex_trfc_tid, 0, 1, MAY_BE_STRING|MAY_BE_FALSE)
	ZEND_ARG_TYPE_INFO(0, connection, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_set_trace, 0, 2, IS_VOID, 0)
	ZEND_ARG_TYPE_INFO(0, connection, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, on, IS_MIXED, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_tolvex_server_register_check, 0, 3, MAY_BE_ARRAY|MAY_BE_LONG)
	ZEND_ARG_TYPE_INFO(0, program_id, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, gateway_host, IS_MIXED, 0)
	ZEND_ARG_TYPE_INFO(0, gateway_service, IS_MIXED, 0)
ZEND_END_ARG_INFO()

#define arginfo_tolvex_server_register_cancel arginfo_tolvex_server_register_check

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_tolvex_function_name, 0, 1, MAY_BE_STRING|MAY_BE_FALSE)
	ZEND_ARG_TYPE_INFO(0, function, IS_MIXED, 0)
ZEND_END_ARG_INFO()

#define arginfo_tolvex_exception arginfo_tolvex_function_name

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_tolvex_allow_start_program, 0, 0, _IS_BOOL, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, programs, IS_MIXED, 0, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, ignored, IS_MIXED, 0, "null")
ZEND_END_ARG_INFO()

#define arginfo_tolvex_get_ticket arginfo_tolvex_trfc_tid


ZEND_FUNCTION(tolvex_open);
/* These lines only declare the C handlers, which the engine's macro names with a zif_ prefix. The
   bodies must be defined once with the matching PHP_FUNCTION or ZEND_FUNCTION macro, since the
   table below takes their addresses and the extension would not link or load without them. */
ZEND_FUNCTION(tolvex_function_discover);
ZEND_FUNCTION(tolvex_function_define);
ZEND_FUNCTION(tolvex_function_interface);
/* The arginfo declares a nullable bool, so a script may see true, false or null. It requires one
   argument of two and records no default for the second, so the handler has to supply a value of
   its own when no_definition is left out. */
ZEND_FUNCTION(tolvex_function_debug_info);
ZEND_FUNCTION(tolvex_optional);
ZEND_FUNCTION(tolvex_import);
ZEND_FUNCTION(tolvex_export);
ZEND_FUNCTION(tolvex_table_init);
ZEND_FUNCTION(tolvex_table_append);
ZEND_FUNCTION(tolvex_table_insert);
/* Shares the arginfo of tolvex_table_insert through a #define: function, name, row and number, all
   four required. A change to one signature changes the other, unless the stub gives them different
   ones. */
ZEND_FUNCTION(tolvex_table_modify);
ZEND_FUNCTION(tolvex_table_remove);
ZEND_FUNCTION(tolvex_table_read);
/* Declared as int or false. In PHP 0 == false holds, so a script needs === to tell a count of zero
   rows from false. */
ZEND_FUNCTION(tolvex_table_rows);
ZEND_FUNCTION(tolvex_call_and_receive);
/* Its arginfo requires no argument and takes any number under one variadic name. For an internal
   function the engine leaves the argument count to the handler, so the handler's own parsing has
   to accept the same calls that the arginfo describes. */
ZEND_FUNCTION(tolvex_error);
ZEND_FUNCTION(tolvex_function_free);
ZEND_FUNCTION(tolvex_close);
ZEND_FUNCTION(tolvex_set_code_page);
ZEND_FUNCTION(tolvex_attributes);
ZEND_FUNCTION(tolvex_server_accept);
/* The pairing is crossed: the server's import uses the arginfo of the client's tolvex_export,
   taking function and name and returning string, array or false. The value comes back as the
   result, so there is no value parameter. */
ZEND_FUNCTION(tolvex_server_import);
/* The other half of the crossing: it uses the arginfo of tolvex_import, with the value as a third
   argument and a bool as the result. Editing the client's import signature therefore alters this
   one too. */
ZEND_FUNCTION(tolvex_server_export);
/* This handler serves two script functions, as the table also maps tolvex_trfc_dispatch to it.
   That is why no separate declaration stands here for the latter; a change in the body affects
   both names. */
ZEND_FUNCTION(tolvex_server_dispatch);
ZEND_FUNCTION(tolvex_trfc_install);
ZEND_FUNCTION(tolvex_trfc_call);
ZEND_FUNCTION(tolvex_trfc_tid);
/* Declared void, so a script that uses the result gets null, which tests as false even after a
   normal return. tolvex_set_code_page, by contrast, declares a bool. */
ZEND_FUNCTION(tolvex_set_trace);
/* The result is an array or an int, and tolvex_server_register_cancel shares this signature. A
   script has to test the type, with is_array() for instance, before it reads the result. */
ZEND_FUNCTION(tolvex_server_register_check);
ZEND_FUNCTION(tolvex_server_register_cancel);
ZEND_FUNCTION(tolvex_function_name);
ZEND_FUNCTION(tolvex_exception);
ZEND_FUNCTION(tolvex_allow_start_program);
/* Uses the arginfo of tolvex_trfc_tid: one connection in, string or false out. */
ZEND_FUNCTION(tolvex_get_ticket);


/* The engine walks this table when it registers the module and stops at the empty entry of
   ZEND_FE_END; without that entry it would read past the array. ZEND_FE builds the script name and
   the handler from one word, while ZEND_FALIAS takes them apart. The table is static in a header,
   so each source that includes it gets its own copy; one that does not use it may draw an unused
   warning. */
static const zend_function_entry ext_functions[] = {
	ZEND_FE(tolvex_open, arginfo_tolvex_open)
	ZEND_FE(tolvex_function_discover, arginfo_tolvex_function_discover)
	ZEND_FE(tolvex_function_define, arginfo_tolvex_function_define)
	ZEND_FE(tolvex_function_interface, arginfo_tolvex_function_interface)
	ZEND_FE(tolvex_function_debug_info, arginfo_tolvex_function_debug_info)
	ZEND_FE(tolvex_optional, arginfo_tolvex_optional)
	ZEND_FE(tolvex_import, arginfo_tolvex_import)
	ZEND_FE(tolvex_export, arginfo_tolvex_export)
	ZEND_FE(tolvex_table_init, arginfo_tolvex_table_init)
	ZEND_FE(tolvex_table_append, arginfo_tolvex_table_append)
	ZEND_FE(tolvex_table_insert, arginfo_tolvex_table_insert)
	ZEND_FE(tolvex_table_modify, arginfo_tolvex_table_modify)
	ZEND_FE(tolvex_table_remove, arginfo_tolvex_table_remove)
	ZEND_FE(tolvex_table_read, arginfo_tolvex_table_read)
	ZEND_FE(tolvex_table_rows, arginfo_tolvex_table_rows)
	ZEND_FE(tolvex_call_and_receive, arginfo_tolvex_call_and_receive)
	ZEND_FE(tolvex_error, arginfo_tolvex_error)
	ZEND_FE(tolvex_function_free, arginfo_tolvex_function_free)
	ZEND_FE(tolvex_close, arginfo_tolvex_close)
	ZEND_FE(tolvex_set_code_page, arginfo_tolvex_set_code_page)
	ZEND_FE(tolvex_attributes, arginfo_tolvex_attributes)
	ZEND_FE(tolvex_server_accept, arginfo_tolvex_server_accept)
	ZEND_FE(tolvex_server_import, arginfo_tolvex_server_import)
	ZEND_FE(tolvex_server_export, arginfo_tolvex_server_export)
	ZEND_FE(tolvex_server_dispatch, arginfo_tolvex_server_dispatch)
	ZEND_FE(tolvex_trfc_install, arginfo_tolvex_trfc_install)
	ZEND_FALIAS(tolvex_trfc_dispatch, tolvex_server_dispatch, arginfo_tolvex_trfc_dispatch)
	ZEND_FE(tolvex_trfc_call, arginfo_tolvex_trfc_call)
	ZEND_FE(tolvex_trfc_tid, arginfo_tolvex_trfc_tid)
	ZEND_FE(tolvex_set_trace, arginfo_tolvex_set_trace)
	ZEND_FE(tolvex_server_register_check, arginfo_tolvex_server_register_check)
	ZEND_FE(tolvex_server_register_cancel, arginfo_tolvex_server_register_cancel)
	ZEND_FE(tolvex_function_name, arginfo_tolvex_function_name)
	ZEND_FE(tolvex_exception, arginfo_tolvex_exception)
	ZEND_FE(tolvex_allow_start_program, arginfo_tolvex_allow_start_program)
	ZEND_FE(tolvex_get_ticket, arginfo_tolvex_get_ticket)
	ZEND_FE_END
};

/* Meant to run at module start-up with the module's own number, which ties the constants to the
   module so that the engine can drop them at its shutdown. The functions must be registered by
   then, because the last statement looks one up. */
static void register_tolvex_symbols(int module_number)
{
	/* CONST_PERSISTENT keeps a constant beyond a single request; without it the constant would go
	   at the request's end while start-up runs only once. The macro takes sizeof of the name, so
	   the name must be a string literal. */
	REGISTER_LONG_CONSTANT("TOLVEX_OK", RFC_OK, CONST_PERSISTENT);
	/* Pins the number behind the constant. A debug build stops here if the RFC header gives
	   another value; a release build does not check it and lets the compiler assume that it holds. */
	ZEND_ASSERT(RFC_OK == 0);
	/* From here on every code is non-zero and so true in a script, while TOLVEX_OK is 0 and tests
	   as false: if ($rc) is entered on 1 to 20, not on success. */
	REGISTER_LONG_CONSTANT("TOLVEX_FAILURE", RFC_FAILURE, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_FAILURE == 1);
	REGISTER_LONG_CONSTANT("TOLVEX_EXCEPTION", RFC_EXCEPTION, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_EXCEPTION == 2);
	REGISTER_LONG_CONSTANT("TOLVEX_SYS_EXCEPTION", RFC_SYS_EXCEPTION, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_SYS_EXCEPTION == 3);
	REGISTER_LONG_CONSTANT("TOLVEX_CALL", RFC_CALL, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_CALL == 4);
	REGISTER_LONG_CONSTANT("TOLVEX_INTERNAL_COM", RFC_INTERNAL_COM, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_INTERNAL_COM == 5);
	REGISTER_LONG_CONSTANT("TOLVEX_CLOSED", RFC_CLOSED, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_CLOSED == 6);
	REGISTER_LONG_CONSTANT("TOLVEX_RETRY", RFC_RETRY, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_RETRY == 7);
	REGISTER_LONG_CONSTANT("TOLVEX_NO_TID", RFC_NO_TID, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_NO_TID == 8);
	REGISTER_LONG_CONSTANT("TOLVEX_EXECUTED", RFC_EXECUTED, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_EXECUTED == 9);
	REGISTER_LONG_CONSTANT("TOLVEX_SYNCHRONIZE", RFC_SYNCHRONIZE, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_SYNCHRONIZE == 10);
	/* The number 11 is a return code, not an error group. In types/failures.h the key
	   RFC_MEMORY_INSUFFICIENT belongs to failure::out_of_memory, whose group is 106. */
	REGISTER_LONG_CONSTANT("TOLVEX_MEMORY_INSUFFICIENT", RFC_MEMORY_INSUFFICIENT, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_MEMORY_INSUFFICIENT == 11);
	REGISTER_LONG_CONSTANT("TOLVEX_VERSION_MISMATCH", RFC_VERSION_MISMATCH, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_VERSION_MISMATCH == 12);
	REGISTER_LONG_CONSTANT("TOLVEX_NOT_FOUND", RFC_NOT_FOUND, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_NOT_FOUND == 13);
	REGISTER_LONG_CONSTANT("TOLVEX_CALL_NOT_SUPPORTED", RFC_CALL_NOT_SUPPORTED, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_CALL_NOT_SUPPORTED == 14);
	REGISTER_LONG_CONSTANT("TOLVEX_NOT_OWNER", RFC_NOT_OWNER, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_NOT_OWNER == 15);
	REGISTER_LONG_CONSTANT("TOLVEX_NOT_INITIALIZED", RFC_NOT_INITIALIZED, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_NOT_INITIALIZED == 16);
	REGISTER_LONG_CONSTANT("TOLVEX_SYSTEM_CALLED", RFC_SYSTEM_CALLED, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_SYSTEM_CALLED == 17);
	/* Code 18 here, while the row with the key RFC_INVALID_HANDLE in the failure table has group
	   102. The two number ranges, 0 to 20 and 101 to 110 for failures, must not be compared with
	   each other. */
	REGISTER_LONG_CONSTANT("TOLVEX_INVALID_HANDLE", RFC_INVALID_HANDLE, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_INVALID_HANDLE == 18);
	REGISTER_LONG_CONSTANT("TOLVEX_INVALID_PARAMETER", RFC_INVALID_PARAMETER, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_INVALID_PARAMETER == 19);
	/* The last code, so the range runs from 0 to 20 without a gap. The failure table spells its
	   key RFC_ERROR_CANCELLED; failure_of_key("RFC_CANCELED") matches no row and gives
	   failure::internal. */
	REGISTER_LONG_CONSTANT("TOLVEX_CANCELED", RFC_CANCELED, CONST_PERSISTENT);
	ZEND_ASSERT(RFC_CANCELED == 20);


	/* Marks parameter 0 of tolvex_open, login, with PHP's SensitiveParameter attribute, so that
	   stack traces show a placeholder object in place of the logon data. The first 0 is the
	   parameter's index, the last the number of attribute arguments. The look-up needs the
	   lower-case name and its length without the final NUL, 12 - 1 = 11. It must find the
	   function, as the result is passed on without a null test; renaming tolvex_open means
	   changing both strings here. */
	zend_add_parameter_attribute(zend_hash_str_find_ptr(CG(function_table), "tolvex_open", sizeof("tolvex_open") - 1), 0, ZSTR_KNOWN(ZEND_STR_SENSITIVEPARAMETER), 0);
}
