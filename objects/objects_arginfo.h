/* This is a generated file, edit the .stub.php file instead.
 * Stub hash: b6f4a4c99249cdf3f1a05ba3a5504e3f529fb7be */

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Exception_getKey, 0, 0, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Exception_getGroup, 0, 0, IS_LONG, 0)
ZEND_END_ARG_INFO()

#define arginfo_class_Tolvex_Exception_getKind arginfo_class_Tolvex_Exception_getKey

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

ZEND_BEGIN_ARG_WITH_RETURN_OBJ_INFO_EX(arginfo_class_Tolvex_Connection_callAsync, 0, 1, Tolvex\\PendingCall, 0)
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

#define arginfo_class_Tolvex_Connection_stats arginfo_class_Tolvex_Connection_attributes

#define arginfo_class_Tolvex_Connection_resetStats arginfo_class_Tolvex_Connection_clearCache

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Connection_onCall, 0, 1, IS_VOID, 0)
	ZEND_ARG_TYPE_INFO(0, callback, IS_CALLABLE, 1)
ZEND_END_ARG_INFO()

#define arginfo_class_Tolvex_Connection_close arginfo_class_Tolvex_Connection_clearCache

ZEND_BEGIN_ARG_WITH_RETURN_OBJ_INFO_EX(arginfo_class_Tolvex_Connection_transaction, 0, 0, Tolvex\\Transaction, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, tid, IS_STRING, 1, "null")
ZEND_END_ARG_INFO()

#define arginfo_class_Tolvex_Connection_isPersistent arginfo_class_Tolvex_Exception_mayHaveRun

#define arginfo_class_Tolvex_Connection___debugInfo arginfo_class_Tolvex_Connection_attributes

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

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Transaction_commit, 0, 0, IS_VOID, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, options, IS_ARRAY, 0, "[]")
ZEND_END_ARG_INFO()

#define arginfo_class_Tolvex_Transaction_reset arginfo_class_Tolvex_Connection_clearCache

#define arginfo_class_Tolvex_PendingCall___construct arginfo_class_Tolvex_Connection_resource

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_PendingCall_wait, 0, 0, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, seconds, IS_DOUBLE, 1, "null")
ZEND_END_ARG_INFO()

#define arginfo_class_Tolvex_PendingCall_isDone arginfo_class_Tolvex_Exception_mayHaveRun

#define arginfo_class_Tolvex_PendingCall_cancel arginfo_class_Tolvex_Connection_clearCache

#define arginfo_class_Tolvex_PendingCall_function arginfo_class_Tolvex_Exception_getKey

#define arginfo_class_Tolvex_PendingCall___debugInfo arginfo_class_Tolvex_Connection_attributes

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_PendingCall_all, 0, 1, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO(0, pending, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, seconds, IS_DOUBLE, 1, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_class_Tolvex_PendingCall_any, 0, 1, MAY_BE_LONG|MAY_BE_STRING)
	ZEND_ARG_TYPE_INFO(0, pending, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, seconds, IS_DOUBLE, 1, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_class_Tolvex_Pool___construct, 0, 0, 1)
	ZEND_ARG_TYPE_INFO(0, login, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, size, IS_LONG, 0, "8")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_OBJ_INFO_EX(arginfo_class_Tolvex_Pool_persistent, 0, 1, Tolvex\\Pool, 0)
	ZEND_ARG_TYPE_INFO(0, login, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, size, IS_LONG, 0, "8")
ZEND_END_ARG_INFO()

#define arginfo_class_Tolvex_Pool_call arginfo_class_Tolvex_Connection_call

#define arginfo_class_Tolvex_Pool_callAsync arginfo_class_Tolvex_Connection_callAsync

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Pool_map, 0, 2, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO(0, function, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, parameterSets, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, concurrency, IS_LONG, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, options, IS_ARRAY, 0, "[]")
ZEND_END_ARG_INFO()

#define arginfo_class_Tolvex_Pool_stats arginfo_class_Tolvex_Connection_attributes

#define arginfo_class_Tolvex_Pool___debugInfo arginfo_class_Tolvex_Connection_attributes

#define arginfo_class_Tolvex_Pool_close arginfo_class_Tolvex_Connection_clearCache

ZEND_BEGIN_ARG_INFO_EX(arginfo_class_Tolvex_Server___construct, 0, 0, 1)
	ZEND_ARG_TYPE_INFO(0, registration, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, options, IS_ARRAY, 0, "[]")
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

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Server_transactionStore, 0, 1, IS_VOID, 0)
	ZEND_ARG_OBJ_INFO(0, pdo, PDO, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, table, IS_STRING, 0, "\"tolvex_tids\"")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, options, IS_ARRAY, 0, "[]")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Server_onError, 0, 1, IS_VOID, 0)
	ZEND_ARG_TYPE_INFO(0, handler, IS_CALLABLE, 1)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Server_serve, 0, 0, IS_VOID, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, seconds, IS_DOUBLE, 1, "null")
ZEND_END_ARG_INFO()

#define arginfo_class_Tolvex_Server_stop arginfo_class_Tolvex_Connection_clearCache

#define arginfo_class_Tolvex_Server___debugInfo arginfo_class_Tolvex_Connection_attributes

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Server_registrationStatus, 0, 2, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO(0, gateway, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO(0, programId, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Tolvex_Server_cancelRegistration, 0, 2, IS_LONG, 0)
	ZEND_ARG_TYPE_INFO(0, gateway, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO(0, programId, IS_STRING, 0)
ZEND_END_ARG_INFO()


ZEND_METHOD(Tolvex_Exception, getKey);
/* These declarations give the method tables below their function addresses; the bodies of this
   class are in exceptions.cpp. The macro pastes class and method name into one C symbol, so a
   rename has to reach the declaration, the definition and the ZEND_ME row together. */
ZEND_METHOD(Tolvex_Exception, getGroup);
ZEND_METHOD(Tolvex_Exception, getKind);
ZEND_METHOD(Tolvex_Exception, getTid);
ZEND_METHOD(Tolvex_Exception, mayHaveRun);
/* The arginfo requires one argument and lists four, matching ZEND_PARSE_PARAMETERS_START(1, 4) in
   the body. The body's parsing is what checks and converts the arguments, while reflection reads
   the arginfo, so a change to one has to be made to the other. */
ZEND_METHOD(Tolvex_RemoteException, __construct);
ZEND_METHOD(Tolvex_RemoteException, getCallIndex);
ZEND_METHOD(Tolvex_RemoteException, getCallFunction);
ZEND_METHOD(Tolvex_Connection, __construct);
ZEND_METHOD(Tolvex_Connection, persistent);
ZEND_METHOD(Tolvex_Connection, clearCache);
ZEND_METHOD(Tolvex_Connection, call);
ZEND_METHOD(Tolvex_Connection, callAsync);
ZEND_METHOD(Tolvex_Connection, function);
ZEND_METHOD(Tolvex_Connection, attributes);
ZEND_METHOD(Tolvex_Connection, ping);
ZEND_METHOD(Tolvex_Connection, stats);
ZEND_METHOD(Tolvex_Connection, resetStats);
ZEND_METHOD(Tolvex_Connection, onCall);
ZEND_METHOD(Tolvex_Connection, close);
ZEND_METHOD(Tolvex_Connection, transaction);
ZEND_METHOD(Tolvex_Connection, isPersistent);
ZEND_METHOD(Tolvex_Connection, __debugInfo);
ZEND_METHOD(Tolvex_Connection, resource);
/* The body is empty. The method exists so that its private flag in the table below keeps PHP code
   from creating the object with new. */
ZEND_METHOD(Tolvex_RemoteFunction, __construct);
ZEND_METHOD(Tolvex_RemoteFunction, define);
ZEND_METHOD(Tolvex_RemoteFunction, invoke);
ZEND_METHOD(Tolvex_RemoteFunction, name);
ZEND_METHOD(Tolvex_RemoteFunction, parameters);
ZEND_METHOD(Tolvex_Transaction, __construct);
ZEND_METHOD(Tolvex_Transaction, tid);
ZEND_METHOD(Tolvex_Transaction, call);
ZEND_METHOD(Tolvex_Transaction, commit);
ZEND_METHOD(Tolvex_Transaction, reset);
ZEND_METHOD(Tolvex_PendingCall, __construct);
ZEND_METHOD(Tolvex_PendingCall, wait);
ZEND_METHOD(Tolvex_PendingCall, isDone);
ZEND_METHOD(Tolvex_PendingCall, cancel);
ZEND_METHOD(Tolvex_PendingCall, function);
ZEND_METHOD(Tolvex_PendingCall, __debugInfo);
ZEND_METHOD(Tolvex_PendingCall, all);
ZEND_METHOD(Tolvex_PendingCall, any);
ZEND_METHOD(Tolvex_Pool, __construct);
ZEND_METHOD(Tolvex_Pool, persistent);
ZEND_METHOD(Tolvex_Pool, call);
ZEND_METHOD(Tolvex_Pool, callAsync);
ZEND_METHOD(Tolvex_Pool, map);
ZEND_METHOD(Tolvex_Pool, stats);
ZEND_METHOD(Tolvex_Pool, __debugInfo);
ZEND_METHOD(Tolvex_Pool, close);
ZEND_METHOD(Tolvex_Server, __construct);
ZEND_METHOD(Tolvex_Server, handle);
ZEND_METHOD(Tolvex_Server, transactions);
ZEND_METHOD(Tolvex_Server, transactionStore);
ZEND_METHOD(Tolvex_Server, onError);
ZEND_METHOD(Tolvex_Server, serve);
ZEND_METHOD(Tolvex_Server, stop);
ZEND_METHOD(Tolvex_Server, __debugInfo);
ZEND_METHOD(Tolvex_Server, registrationStatus);
ZEND_METHOD(Tolvex_Server, cancelRegistration);


/* The subclasses inherit these getters, so any exception of the family can be asked for its key,
   group, kind, TID and mayHaveRun(). ZEND_FE_END closes the table with a null name, where the
   engine stops reading; without it registration would run past the array. getKind uses the arginfo
   of getKey through a macro, as both take nothing and return a string. */
static const zend_function_entry class_Tolvex_Exception_methods[] = {
	ZEND_ME(Tolvex_Exception, getKey, arginfo_class_Tolvex_Exception_getKey, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Exception, getGroup, arginfo_class_Tolvex_Exception_getGroup, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Exception, getKind, arginfo_class_Tolvex_Exception_getKind, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Exception, getTid, arginfo_class_Tolvex_Exception_getTid, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Exception, mayHaveRun, arginfo_class_Tolvex_Exception_mayHaveRun, ZEND_ACC_PUBLIC)
	ZEND_FE_END
};


/* Holds the terminator alone: a LogonException differs from its parent by class, not by behaviour.
   The table is still needed, because INIT_NS_CLASS_ENTRY below names it. */
static const zend_function_entry class_Tolvex_LogonException_methods[] = {
	ZEND_FE_END
};


/* TimeoutException derives from this class, so a method added here would appear on timeouts as
   well. */
static const zend_function_entry class_Tolvex_CommunicationException_methods[] = {
	ZEND_FE_END
};


/* The getters arrive here through two levels, CommunicationException and then Exception. */
static const zend_function_entry class_Tolvex_TimeoutException_methods[] = {
	ZEND_FE_END
};


/* This constructor replaces the inherited one and shifts its arguments: the key comes first, then
   message, code and previous. tolvex_throw() is not affected, because zend_throw_exception()
   creates the object without calling a constructor and the properties are written afterwards. */
static const zend_function_entry class_Tolvex_RemoteException_methods[] = {
	ZEND_ME(Tolvex_RemoteException, __construct, arginfo_class_Tolvex_RemoteException___construct, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_RemoteException, getCallIndex, arginfo_class_Tolvex_RemoteException_getCallIndex, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_RemoteException, getCallFunction, arginfo_class_Tolvex_RemoteException_getCallFunction, ZEND_ACC_PUBLIC)
	ZEND_FE_END
};


/* A sibling of RemoteException and not a child, so it has no getCallIndex() or getCallFunction(),
   and tolvex_mark_unit_call() leaves such an exception unmarked. */
static const zend_function_entry class_Tolvex_SystemFailureException_methods[] = {
	ZEND_FE_END
};


/* With no constructor of its own, the class keeps the inherited one, which takes message, code and
   previous. An instance that PHP code makes with new therefore carries the declared defaults for
   key, group and kind, not those of a failure row. */
static const zend_function_entry class_Tolvex_ValueException_methods[] = {
	ZEND_FE_END
};


/* persistent and clearCache are static, so their bodies run without an object and must not use
   ZEND_THIS. ping, resetStats and close are macros for the arginfo of clearCache (no arguments,
   void), and stats and __debugInfo for that of attributes (no arguments, array). A signature that
   is to differ for one of them needs an arginfo of its own. */
static const zend_function_entry class_Tolvex_Connection_methods[] = {
	ZEND_ME(Tolvex_Connection, __construct, arginfo_class_Tolvex_Connection___construct, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Connection, persistent, arginfo_class_Tolvex_Connection_persistent, ZEND_ACC_PUBLIC|ZEND_ACC_STATIC)
	ZEND_ME(Tolvex_Connection, clearCache, arginfo_class_Tolvex_Connection_clearCache, ZEND_ACC_PUBLIC|ZEND_ACC_STATIC)
	ZEND_ME(Tolvex_Connection, call, arginfo_class_Tolvex_Connection_call, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Connection, callAsync, arginfo_class_Tolvex_Connection_callAsync, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Connection, function, arginfo_class_Tolvex_Connection_function, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Connection, attributes, arginfo_class_Tolvex_Connection_attributes, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Connection, ping, arginfo_class_Tolvex_Connection_ping, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Connection, stats, arginfo_class_Tolvex_Connection_stats, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Connection, resetStats, arginfo_class_Tolvex_Connection_resetStats, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Connection, onCall, arginfo_class_Tolvex_Connection_onCall, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Connection, close, arginfo_class_Tolvex_Connection_close, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Connection, transaction, arginfo_class_Tolvex_Connection_transaction, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Connection, isPersistent, arginfo_class_Tolvex_Connection_isPersistent, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Connection, __debugInfo, arginfo_class_Tolvex_Connection___debugInfo, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Connection, resource, arginfo_class_Tolvex_Connection_resource, ZEND_ACC_PUBLIC)
	ZEND_FE_END
};


/* With a private constructor, objects come from native code through tolvex_new_function(), which
   sets the connection and the description that the instance methods require. define is static
   since it produces the object. Its arginfo requires three arguments, like the
   ZEND_PARSE_PARAMETERS_START(3, 3) in its body; invoke requires none and accepts two, like
   START(0, 2). */
static const zend_function_entry class_Tolvex_RemoteFunction_methods[] = {
	ZEND_ME(Tolvex_RemoteFunction, __construct, arginfo_class_Tolvex_RemoteFunction___construct, ZEND_ACC_PRIVATE)
	ZEND_ME(Tolvex_RemoteFunction, define, arginfo_class_Tolvex_RemoteFunction_define, ZEND_ACC_PUBLIC|ZEND_ACC_STATIC)
	ZEND_ME(Tolvex_RemoteFunction, invoke, arginfo_class_Tolvex_RemoteFunction_invoke, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_RemoteFunction, name, arginfo_class_Tolvex_RemoteFunction_name, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_RemoteFunction, parameters, arginfo_class_Tolvex_RemoteFunction_parameters, ZEND_ACC_PUBLIC)
	ZEND_FE_END
};


/* The constructor is private here too: PHP code gets a Transaction from Connection::transaction(),
   whose arginfo declares it as the return type. call returns void, unlike the call of Connection,
   which returns an array. */
static const zend_function_entry class_Tolvex_Transaction_methods[] = {
	ZEND_ME(Tolvex_Transaction, __construct, arginfo_class_Tolvex_Transaction___construct, ZEND_ACC_PRIVATE)
	ZEND_ME(Tolvex_Transaction, tid, arginfo_class_Tolvex_Transaction_tid, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Transaction, call, arginfo_class_Tolvex_Transaction_call, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Transaction, commit, arginfo_class_Tolvex_Transaction_commit, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Transaction, reset, arginfo_class_Tolvex_Transaction_reset, ZEND_ACC_PUBLIC)
	ZEND_FE_END
};


/* A PendingCall is handed out by callAsync() of Connection or Pool and cannot be made with new.
   all and any are static because they take an array of pending calls instead of acting on one.
   Their results differ: all returns an array, any an int or a string. */
static const zend_function_entry class_Tolvex_PendingCall_methods[] = {
	ZEND_ME(Tolvex_PendingCall, __construct, arginfo_class_Tolvex_PendingCall___construct, ZEND_ACC_PRIVATE)
	ZEND_ME(Tolvex_PendingCall, wait, arginfo_class_Tolvex_PendingCall_wait, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_PendingCall, isDone, arginfo_class_Tolvex_PendingCall_isDone, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_PendingCall, cancel, arginfo_class_Tolvex_PendingCall_cancel, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_PendingCall, function, arginfo_class_Tolvex_PendingCall_function, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_PendingCall, __debugInfo, arginfo_class_Tolvex_PendingCall___debugInfo, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_PendingCall, all, arginfo_class_Tolvex_PendingCall_all, ZEND_ACC_PUBLIC|ZEND_ACC_STATIC)
	ZEND_ME(Tolvex_PendingCall, any, arginfo_class_Tolvex_PendingCall_any, ZEND_ACC_PUBLIC|ZEND_ACC_STATIC)
	ZEND_FE_END
};


/* call and callAsync use the arginfo of the Connection methods, so a pool takes the same function,
   parameters and options as a single connection. If those signatures change on Connection, they
   change here as well, and the bodies of both classes have to follow. The constructor and the
   static persistent both take a login and an optional size, declared with a default of 8. */
static const zend_function_entry class_Tolvex_Pool_methods[] = {
	ZEND_ME(Tolvex_Pool, __construct, arginfo_class_Tolvex_Pool___construct, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Pool, persistent, arginfo_class_Tolvex_Pool_persistent, ZEND_ACC_PUBLIC|ZEND_ACC_STATIC)
	ZEND_ME(Tolvex_Pool, call, arginfo_class_Tolvex_Pool_call, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Pool, callAsync, arginfo_class_Tolvex_Pool_callAsync, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Pool, map, arginfo_class_Tolvex_Pool_map, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Pool, stats, arginfo_class_Tolvex_Pool_stats, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Pool, __debugInfo, arginfo_class_Tolvex_Pool___debugInfo, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Pool, close, arginfo_class_Tolvex_Pool_close, ZEND_ACC_PUBLIC)
	ZEND_FE_END
};


/* registrationStatus and cancelRegistration are static: they name their target by a gateway array
   and a program ID, so no Server object is needed to call them. The other methods work on an
   instance, which PHP code creates through the public constructor. */
static const zend_function_entry class_Tolvex_Server_methods[] = {
	ZEND_ME(Tolvex_Server, __construct, arginfo_class_Tolvex_Server___construct, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Server, handle, arginfo_class_Tolvex_Server_handle, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Server, transactions, arginfo_class_Tolvex_Server_transactions, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Server, transactionStore, arginfo_class_Tolvex_Server_transactionStore, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Server, onError, arginfo_class_Tolvex_Server_onError, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Server, serve, arginfo_class_Tolvex_Server_serve, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Server, stop, arginfo_class_Tolvex_Server_stop, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Server, __debugInfo, arginfo_class_Tolvex_Server___debugInfo, ZEND_ACC_PUBLIC)
	ZEND_ME(Tolvex_Server, registrationStatus, arginfo_class_Tolvex_Server_registrationStatus, ZEND_ACC_PUBLIC|ZEND_ACC_STATIC)
	ZEND_ME(Tolvex_Server, cancelRegistration, arginfo_class_Tolvex_Server_cancelRegistration, ZEND_ACC_PUBLIC|ZEND_ACC_STATIC)
	ZEND_FE_END
};

/* Has to run before the other exception classes are registered, since the entry it returns is
   their direct or indirect parent. Deriving from RuntimeException also brings in the engine's
   exception object, with its message, code, file, line and trace. Like the other register
   functions it belongs in module start-up and may run once per process, as a class name can be
   registered only once. */
static zend_class_entry *register_class_Tolvex_Exception(zend_class_entry *class_entry_RuntimeException)
{
	zend_class_entry ce, *class_entry;

	/* Joins the two parts to the class name Tolvex\Exception. The local ce is just a template:
	   registration copies it and returns the lasting entry, so callers must keep class_entry and
	   never the address of ce. */
	INIT_NS_CLASS_ENTRY(ce, "Tolvex", "Exception", class_Tolvex_Exception_methods);
	class_entry = zend_register_internal_class_ex(&ce, class_entry_RuntimeException);

	zval property_key_default_value;
	/* What getKey() returns until tolvex_throw() or the RemoteException constructor writes a key. */
	ZVAL_EMPTY_STRING(&property_key_default_value);
	/* The last argument asks for persistent memory, because the class and its property names
	   outlive a single request. The release further down gives up this function's own reference;
	   the class keeps what it needs. */
	zend_string *property_key_name = zend_string_init("key", sizeof("key") - 1, 1);
	/* Protected, so PHP code outside the class family reads it through getKey(), while a subclass
	   can reach it directly. The native code finds the property by its literal name and length, as
	   in "key", 3, so a rename has to be carried into exceptions.cpp by hand. */
	zend_declare_typed_property(class_entry, property_key_name, &property_key_default_value, ZEND_ACC_PROTECTED, NULL, (zend_type) ZEND_TYPE_INIT_MASK(MAY_BE_STRING));
	zend_string_release(property_key_name);

	zval property_group_default_value;
	/* The same value that getGroup() falls back to when the property does not hold an integer. */
	ZVAL_LONG(&property_group_default_value, 0);
	zend_string *property_group_name = zend_string_init("group", sizeof("group") - 1, 1);
	zend_declare_typed_property(class_entry, property_group_name, &property_group_default_value, ZEND_ACC_PROTECTED, NULL, (zend_type) ZEND_TYPE_INIT_MASK(MAY_BE_LONG));
	zend_string_release(property_group_name);

	zval property_kind_default_value;
	/* Starts like the key and is written together with it. tolvex_throw() and the RemoteException
	   constructor take kind and group from the same failure row, so the two should not be set
	   separately. */
	ZVAL_EMPTY_STRING(&property_kind_default_value);
	zend_string *property_kind_name = zend_string_init("kind", sizeof("kind") - 1, 1);
	zend_declare_typed_property(class_entry, property_kind_name, &property_kind_default_value, ZEND_ACC_PROTECTED, NULL, (zend_type) ZEND_TYPE_INIT_MASK(MAY_BE_STRING));
	zend_string_release(property_kind_name);

	zval property_tid_default_value;
	/* Null means that the exception does not belong to a commit(). tolvex_mark_commit() puts the
	   TID in while the exception is already being thrown, so tolvex_throw() never sets it. */
	ZVAL_NULL(&property_tid_default_value);
	zend_string *property_tid_name = zend_string_init("tid", sizeof("tid") - 1, 1);
	/* MAY_BE_NULL has to stay as long as the default is null, and it matches the nullable string
	   in the arginfo of getTid. The getter also returns null when a subclass has left something
	   other than a string here. */
	zend_declare_typed_property(class_entry, property_tid_name, &property_tid_default_value, ZEND_ACC_PROTECTED, NULL, (zend_type) ZEND_TYPE_INIT_MASK(MAY_BE_STRING|MAY_BE_NULL));
	zend_string_release(property_tid_name);

	zval property_mayHaveRun_default_value;
	/* An exception made with new thus reports that the call did not run. tolvex_throw() overwrites
	   this from the failure row, and tolvex_mark_commit() may overwrite it once more with what is
	   known about the commit. */
	ZVAL_FALSE(&property_mayHaveRun_default_value);
	zend_string *property_mayHaveRun_name = zend_string_init("mayHaveRun", sizeof("mayHaveRun") - 1, 1);
	zend_declare_typed_property(class_entry, property_mayHaveRun_name, &property_mayHaveRun_default_value, ZEND_ACC_PROTECTED, NULL, (zend_type) ZEND_TYPE_INIT_MASK(MAY_BE_BOOL));
	zend_string_release(property_mayHaveRun_name);

	return class_entry;
}

/* The parameter has to be the entry returned by register_class_Tolvex_Exception(): the getters and
   the protected properties, with their defaults, are inherited while the class is being
   registered. */
static zend_class_entry *register_class_Tolvex_LogonException(zend_class_entry *class_entry_Tolvex_Exception)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Tolvex", "LogonException", class_Tolvex_LogonException_methods);
	class_entry = zend_register_internal_class_ex(&ce, class_entry_Tolvex_Exception);

	return class_entry;
}

/* Its result is needed twice, as this class's own entry and as the parent for TimeoutException, so
   it has to be registered before that one. */
static zend_class_entry *register_class_Tolvex_CommunicationException(zend_class_entry *class_entry_Tolvex_Exception)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Tolvex", "CommunicationException", class_Tolvex_CommunicationException_methods);
	class_entry = zend_register_internal_class_ex(&ce, class_entry_Tolvex_Exception);

	return class_entry;
}

/* The only class here whose parent is CommunicationException. A catch block for
   CommunicationException therefore also takes timeouts, and code that wants to treat them apart
   has to catch TimeoutException first. */
static zend_class_entry *register_class_Tolvex_TimeoutException(zend_class_entry *class_entry_Tolvex_CommunicationException)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Tolvex", "TimeoutException", class_Tolvex_TimeoutException_methods);
	class_entry = zend_register_internal_class_ex(&ce, class_entry_Tolvex_CommunicationException);

	return class_entry;
}

/* Adds two properties to the five inherited ones. They are declared on this class, which is why
   exceptions.cpp reads and writes them with tolvex_ce_remote_exception as the scope, but uses
   tolvex_ce_exception for key, kind and group even on a RemoteException. */
static zend_class_entry *register_class_Tolvex_RemoteException(zend_class_entry *class_entry_Tolvex_Exception)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Tolvex", "RemoteException", class_Tolvex_RemoteException_methods);
	class_entry = zend_register_internal_class_ex(&ce, class_entry_Tolvex_Exception);

	zval property_callIndex_default_value;
	/* Null keeps "not raised by a call of a unit" apart from every integer, 0 included.
	   tolvex_mark_unit_call() replaces it while the exception is in flight. */
	ZVAL_NULL(&property_callIndex_default_value);
	zend_string *property_callIndex_name = zend_string_init("callIndex", sizeof("callIndex") - 1, 1);
	zend_declare_typed_property(class_entry, property_callIndex_name, &property_callIndex_default_value, ZEND_ACC_PROTECTED, NULL, (zend_type) ZEND_TYPE_INIT_MASK(MAY_BE_LONG|MAY_BE_NULL));
	zend_string_release(property_callIndex_name);

	zval property_callFunction_default_value;
	/* Written together with callIndex, so after marking both are set and before it both are null.
	   The writer passes the name's length as a number, 12 for "callFunction" and 9 for
	   "callIndex"; a renamed property needs a new count there. */
	ZVAL_NULL(&property_callFunction_default_value);
	zend_string *property_callFunction_name = zend_string_init("callFunction", sizeof("callFunction") - 1, 1);
	zend_declare_typed_property(class_entry, property_callFunction_name, &property_callFunction_default_value, ZEND_ACC_PROTECTED, NULL, (zend_type) ZEND_TYPE_INIT_MASK(MAY_BE_STRING|MAY_BE_NULL));
	zend_string_release(property_callFunction_name);

	return class_entry;
}

/* Derives directly from Exception, so a catch block for RemoteException does not take system
   failures. Code that wants both has to name both or catch the common parent. */
static zend_class_entry *register_class_Tolvex_SystemFailureException(zend_class_entry *class_entry_Tolvex_Exception)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Tolvex", "SystemFailureException", class_Tolvex_SystemFailureException_methods);
	class_entry = zend_register_internal_class_ex(&ce, class_entry_Tolvex_Exception);

	return class_entry;
}

/* Also a direct child of Exception. It shares its base with the remote and communication errors,
   so a catch of Tolvex\Exception covers rejected values too. */
static zend_class_entry *register_class_Tolvex_ValueException(zend_class_entry *class_entry_Tolvex_Exception)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Tolvex", "ValueException", class_Tolvex_ValueException_methods);
	class_entry = zend_register_internal_class_ex(&ce, class_entry_Tolvex_Exception);

	return class_entry;
}

/* Sets up the PHP side of the class alone: name, methods and flags. The create hook and the object
   handlers come from tolvex_connection_init(), which needs the entry returned here and has to run
   before the first Connection is created. */
static zend_class_entry *register_class_Tolvex_Connection(void)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Tolvex", "Connection", class_Tolvex_Connection_methods);
	class_entry = zend_register_internal_class_ex(&ce, NULL);
	/* No PHP class can extend Connection, so its methods cannot be overridden and no other class
	   shares its native record. The exception classes above lack this flag and can be extended. */
	class_entry->ce_flags |= ZEND_ACC_FINAL;


	/* Marks argument 0, the login array, with SensitiveParameter, so that PHP hides its value in
	   stack traces. The lookup relies on the method having been registered just before, and the
	   index counts from 0: a parameter placed ahead of login would take over the mark. */
	zend_add_parameter_attribute(zend_hash_str_find_ptr(&class_entry->function_table, "__construct", sizeof("__construct") - 1), 0, ZSTR_KNOWN(ZEND_STR_SENSITIVEPARAMETER), 0);

	/* The static constructor takes the same login and needs a mark of its own, since attributes
	   are attached to each function separately. */
	zend_add_parameter_attribute(zend_hash_str_find_ptr(&class_entry->function_table, "persistent", sizeof("persistent") - 1), 0, ZSTR_KNOWN(ZEND_STR_SENSITIVEPARAMETER), 0);

	return class_entry;
}

/* The entry goes to tolvex_function_init(), which installs function_create(). Without that hook an
   object would have no function_obj record around it, and function_from() would compute an address
   in front of the object. */
static zend_class_entry *register_class_Tolvex_RemoteFunction(void)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Tolvex", "RemoteFunction", class_Tolvex_RemoteFunction_methods);
	class_entry = zend_register_internal_class_ex(&ce, NULL);
	/* Being final fits the private constructor: no subclass can offer another way to create an
	   object without the connection and description that tolvex_new_function() supplies. */
	class_entry->ce_flags |= ZEND_ACC_FINAL;

	return class_entry;
}

/* Has no PHP parent and declares no properties, so the state of a Transaction is not visible as
   PHP properties. The hooks for its native record are set separately by tolvex_transaction_init(). */
static zend_class_entry *register_class_Tolvex_Transaction(void)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Tolvex", "Transaction", class_Tolvex_Transaction_methods);
	class_entry = zend_register_internal_class_ex(&ce, NULL);
	class_entry->ce_flags |= ZEND_ACC_FINAL;

	return class_entry;
}

/* Registered without a parent, so its position among the other classes without one does not
   matter. The names in the arginfo, such as Tolvex\PendingCall for callAsync, are plain strings
   that have to match the name given here. */
static zend_class_entry *register_class_Tolvex_PendingCall(void)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Tolvex", "PendingCall", class_Tolvex_PendingCall_methods);
	class_entry = zend_register_internal_class_ex(&ce, NULL);
	class_entry->ce_flags |= ZEND_ACC_FINAL;

	return class_entry;
}

/* Pool does not derive from Connection although it offers call and callAsync with the same
   signatures, so a Pool is not accepted where the arginfo names Tolvex\Connection, as in
   RemoteFunction::define(). */
static zend_class_entry *register_class_Tolvex_Pool(void)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Tolvex", "Pool", class_Tolvex_Pool_methods);
	class_entry = zend_register_internal_class_ex(&ce, NULL);
	class_entry->ce_flags |= ZEND_ACC_FINAL;


	/* Both ways to create a pool take the login as argument 0 and are marked, as on Connection.
	   The size in position 1 is left unmarked and still shows in a trace. */
	zend_add_parameter_attribute(zend_hash_str_find_ptr(&class_entry->function_table, "__construct", sizeof("__construct") - 1), 0, ZSTR_KNOWN(ZEND_STR_SENSITIVEPARAMETER), 0);

	zend_add_parameter_attribute(zend_hash_str_find_ptr(&class_entry->function_table, "persistent", sizeof("persistent") - 1), 0, ZSTR_KNOWN(ZEND_STR_SENSITIVEPARAMETER), 0);

	return class_entry;
}

/* Like the classes before it, this one only becomes usable with its native state once its init
   function, tolvex_server_init(), has received the returned entry. */
static zend_class_entry *register_class_Tolvex_Server(void)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Tolvex", "Server", class_Tolvex_Server_methods);
	class_entry = zend_register_internal_class_ex(&ce, NULL);
	class_entry->ce_flags |= ZEND_ACC_FINAL;


	/* The function table is keyed by lower-case names, hence "registrationstatus" for the method
	   registrationStatus. With the camel-case spelling the lookup would find nothing and pass a
	   null function on. Argument 0 is the gateway array; the program ID in position 1 stays
	   visible. */
	zend_add_parameter_attribute(zend_hash_str_find_ptr(&class_entry->function_table, "registrationstatus", sizeof("registrationstatus") - 1), 0, ZSTR_KNOWN(ZEND_STR_SENSITIVEPARAMETER), 0);

	zend_add_parameter_attribute(zend_hash_str_find_ptr(&class_entry->function_table, "cancelregistration", sizeof("cancelregistration") - 1), 0, ZSTR_KNOWN(ZEND_STR_SENSITIVEPARAMETER), 0);

	return class_entry;
}
