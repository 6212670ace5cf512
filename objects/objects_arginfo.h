/* This is a generated file, edit the .stub.php file instead.
 * Stub hash: 277fbc781fcd176b3d4f80da578ce0e216014e71 */

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Exception_getKey, 0, 0, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Exception_getGroup, 0, 0, IS_LONG, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Exception_getTid, 0, 0, IS_STRING, 1)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Exception_mayHaveRun, 0, 0, _IS_BOOL, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_class_Tolvex_RemoteException___construct, 0, 0, 1)
	ZEND_ARG_TYPE_INFO(0, key, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, message, IS_STRING, 0, "\"\"")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, code, IS_LONG, 0, "0")
	ZEND_ARG_OBJ_INFO_WITH_DEFAULT_VALUE(0, previous, Throwable, 1, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_RemoteException_getCallIndex, 0, 0, IS_LONG, 1)
ZEND_END_ARG_INFO()

#define arginfo_class_Tolvex_RemoteException_getCallFunction arginfo_class_Tolvex_Exception_getTid

ZEND_BEGIN_ARG_INFO_EX(arginfo_class_Tolvex_Connection___construct, 0, 0, 1)
	ZEND_ARG_TYPE_INFO(0, login, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_OBJ_INFO_EX(arginfo_class_Tolvex_Connection_persistent, 0, 1, Tolvex\\Connection, 0)
	ZEND_ARG_TYPE_INFO(0, login, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Connection_clearCache, 0, 0, IS_VOID, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Connection_call, 0, 1, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO(0, function, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, parameters, IS_ARRAY, 0, "[]")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, options, IS_ARRAY, 0, "[]")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_OBJ_INFO_EX(arginfo_class_Tolvex_Connection_function, 0, 1, Tolvex\\RemoteFunction, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, definition, IS_ARRAY, 1, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Connection_attributes, 0, 0, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

#define arginfo_class_Tolvex_Connection_ping arginfo_class_Tolvex_Connection_clearCache

#define arginfo_class_Tolvex_Connection_close arginfo_class_Tolvex_Connection_clearCache

ZEND_BEGIN_ARG_WITH_RETURN_OBJ_INFO_EX(arginfo_class_Tolvex_Connection_transaction, 0, 0, Tolvex\\Transaction, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, tid, IS_STRING, 1, "null")
ZEND_END_ARG_INFO()

#define arginfo_class_Tolvex_Connection_isPersistent arginfo_class_Tolvex_Exception_mayHaveRun

ZEND_BEGIN_ARG_INFO_EX(arginfo_class_Tolvex_Connection_resource, 0, 0, 0)
ZEND_END_ARG_INFO()

#define arginfo_class_Tolvex_RemoteFunction___construct arginfo_class_Tolvex_Connection_resource

ZEND_BEGIN_ARG_WITH_RETURN_OBJ_INFO_EX(arginfo_class_Tolvex_RemoteFunction_define, 0, 3, Tolvex\\RemoteFunction, 0)
	ZEND_ARG_OBJ_INFO(0, connection, Tolvex\\Connection, 0)
	ZEND_ARG_TYPE_INFO(0, name, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, definition, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_RemoteFunction_invoke, 0, 0, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, parameters, IS_ARRAY, 0, "[]")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, options, IS_ARRAY, 0, "[]")
ZEND_END_ARG_INFO()

#define arginfo_class_Tolvex_RemoteFunction_name arginfo_class_Tolvex_Exception_getKey

#define arginfo_class_Tolvex_RemoteFunction_parameters arginfo_class_Tolvex_Connection_attributes

#define arginfo_class_Tolvex_Transaction___construct arginfo_class_Tolvex_Connection_resource

#define arginfo_class_Tolvex_Transaction_tid arginfo_class_Tolvex_Exception_getKey

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Transaction_call, 0, 1, IS_VOID, 0)
	ZEND_ARG_TYPE_INFO(0, function, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, parameters, IS_ARRAY, 0, "[]")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, options, IS_ARRAY, 0, "[]")
ZEND_END_ARG_INFO()

#define arginfo_class_Tolvex_Transaction_commit arginfo_class_Tolvex_Connection_clearCache

#define arginfo_class_Tolvex_Transaction_reset arginfo_class_Tolvex_Connection_clearCache

ZEND_BEGIN_ARG_INFO_EX(arginfo_class_Tolvex_Server___construct, 0, 0, 1)
	ZEND_ARG_TYPE_INFO(0, registration, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Server_handle, 0, 3, IS_VOID, 0)
	ZEND_ARG_TYPE_INFO(0, function, IS_STRING, 0)
	ZEND_ARG_OBJ_TYPE_MASK(0, definition, Tolvex\\RemoteFunction, MAY_BE_ARRAY, NULL)
	ZEND_ARG_TYPE_INFO(0, handler, IS_CALLABLE, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Server_transactions, 0, 0, IS_VOID, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, check, IS_CALLABLE, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, commit, IS_CALLABLE, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, rollback, IS_CALLABLE, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, confirm, IS_CALLABLE, 1, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Server_serve, 0, 0, IS_VOID, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, seconds, IS_DOUBLE, 1, "null")
ZEND_END_ARG_INFO()

#define arginfo_class_Tolvex_Server_stop arginfo_class_Tolvex_Connection_clearCache
