<?php

/*
 * The tolvex extension's constants, functions and classes, for IDEs and static
 * analysers (PhpStorm, Psalm, PHPStan). The extension itself declares all of
 * this: never include this file.
 *
 * Generated from the extension's stubs by scripts/gen-ide-stub.php (make ide-stub).
 */

namespace {
    /**
     * Success.
     *
     * @var int
     */
    const TOLVEX_OK = 0;

    /**
     * The operation failed, communication failures included; `tolvex_error` tells why.
     *
     * @var int
     */
    const TOLVEX_FAILURE = 1;

    /**
     * The function module raised an exception; `tolvex_exception` names it.
     *
     * @var int
     */
    const TOLVEX_EXCEPTION = 2;

    /**
     * The remote system failed the call (`tolvex_exception` gives SYSTEM_FAILURE).
     *
     * @var int
     */
    const TOLVEX_SYS_EXCEPTION = 3;

    /**
     * A call arrived where an answer was expected.
     *
     * @var int
     */
    const TOLVEX_CALL = 4;

    /**
     * An internal communication error.
     *
     * @var int
     */
    const TOLVEX_INTERNAL_COM = 5;

    /**
     * The partner closed the connection (server side).
     *
     * @var int
     */
    const TOLVEX_CLOSED = 6;

    /**
     * Nothing arrived in the time given (`tolvex_server_dispatch` with a wait time).
     *
     * @var int
     */
    const TOLVEX_RETRY = 7;

    /**
     * No TID is known for the transaction.
     *
     * @var int
     */
    const TOLVEX_NO_TID = 8;

    /**
     * The transaction has run already.
     *
     * @var int
     */
    const TOLVEX_EXECUTED = 9;

    /**
     * The transaction must be synchronised first.
     *
     * @var int
     */
    const TOLVEX_SYNCHRONIZE = 10;

    /**
     * Out of memory, or a frame larger than allowed.
     *
     * @var int
     */
    const TOLVEX_MEMORY_INSUFFICIENT = 11;

    /**
     * The two sides speak different versions.
     *
     * @var int
     */
    const TOLVEX_VERSION_MISMATCH = 12;

    /**
     * What was asked for does not exist (a logon ticket the login did not ask for).
     *
     * @var int
     */
    const TOLVEX_NOT_FOUND = 13;

    /**
     * The partner does not support this kind of call.
     *
     * @var int
     */
    const TOLVEX_CALL_NOT_SUPPORTED = 14;

    /**
     * The handle belongs to someone else.
     *
     * @var int
     */
    const TOLVEX_NOT_OWNER = 15;

    /**
     * Not set up for this operation.
     *
     * @var int
     */
    const TOLVEX_NOT_INITIALIZED = 16;

    /**
     * The library answered a call of its own; nothing is left to do (the dispatch returns `TOLVEX_OK` then).
     *
     * @var int
     */
    const TOLVEX_SYSTEM_CALLED = 17;

    /**
     * The handle is not, or no longer, valid.
     *
     * @var int
     */
    const TOLVEX_INVALID_HANDLE = 18;

    /**
     * An argument was refused.
     *
     * @var int
     */
    const TOLVEX_INVALID_PARAMETER = 19;

    /**
     * The call was cancelled.
     *
     * @var int
     */
    const TOLVEX_CANCELED = 20;

    /**
     * Opens a client connection from a login array.
     *
     * The array's string keys and values become the connect string, pair by pair in
     * the array's order, up to the first integer key. Keys are passed as given (not
     * upper-cased); rfclib matches them without regard to case and refuses a key it
     * does not know, a value its key does not take, and a TICKET beside USER, CLIENT
     * or PASSWD, naming the key (see "Login keys"). A key holding a blank, a quote,
     * "=" or a zero byte, and a value holding a zero byte, are refused before the
     * library is reached. A value holding a blank, a quote or "=" is quoted, so it
     * cannot add keys of its own. Any other argument is taken as an array with the
     * one key 0, which gives an empty connect string.
     *
     * @param array<array-key, mixed> $login Login keys and their values, for example ASHOST, PORT or SYSNR, CLIENT, USER, PASSWD, LANG; values of any kind are used through their text.
     * @return resource|false A connection resource ("tolvex handle"), or FALSE when the library refuses the connection.
     * @warning The library's error text ("RFC Error Info :" and its lines) when the open fails.
     * @warning "The value of login key %s holds a zero byte" or "Login key '%s' is not a key: ..." for an entry that cannot be written into the connect string.
     */
    function tolvex_open(#[\SensitiveParameter] mixed $login)
    {
    }

    /**
     * Builds a function resource from what the remote system says about a function module.
     *
     * Asks RFC_SYSTEM_INFO for the release and character type, then
     * RFC_GET_FUNCTION_INTERFACE_P for the parameters and the structure modules for
     * every structured parameter. Nothing is cached: each call asks again. The name is
     * sent as given (not upper-cased) and kept to its first 30 characters.
     *
     * @param resource $connection A connection resource (client or server).
     * @param string $name The function module's name.
     * @param bool $keep_blanks TRUE keeps the trailing blanks of character (C) fields when they are read.
     * @return resource|false A function resource ("tolvex function module"), or FALSE.
     * @warning "Invalid resource resource for RFC connection" when $connection is not a live connection.
     * @warning The library's error text, or a "CALDBG: " message, when discovery fails.
     * @warning "fail allocate internal memory for function %s" when memory runs out.
     */
    function tolvex_function_discover(mixed $connection, mixed $name, mixed $keep_blanks = false)
    {
    }

    /**
     * Builds a function resource from a definition array.
     *
     * Every interface is reset to its initial values and every table made empty.
     * Parts of the definition that cannot be used (an unknown "type", no "def") add
     * nothing; they are not an error. See "The definition array" in the reference.
     *
     * @param resource|int $connection A connection resource whose handle the resource keeps a copy of, or 0 for none.
     * @param string $name The function module's name, kept as given (up to 30 characters).
     * @param list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}> $definition A list of parameter entries with the keys "name", "type" (IMPORT, EXPORT or TABLE), "optional" and "def" (the items: "name", "abap", "len", "dec", "offset").
     * @param bool $keep_blanks TRUE keeps the trailing blanks of character (C) fields when they are read.
     * @return resource|false A function resource ("tolvex function module"), or FALSE.
     * @warning "Invalid resource for RFC connection" when $connection is neither 0 nor a live connection.
     * @warning "fail allocate internal memory for function %s" when memory runs out.
     */
    function tolvex_function_define(mixed $connection, mixed $name, mixed $definition, mixed $keep_blanks = false)
    {
    }

    /**
     * Lists a function resource's interfaces in the format of a definition array.
     *
     * Each entry has "name", "type" ("IMPORT", "EXPORT", "TABLE" or "UNDEF"),
     * "optional" (0 or 1) and "def", a list of items with "name" ("" for the item
     * of a scalar parameter), "abap", "len", "dec" and "offset". The listing can be
     * given back to tolvex_function_define.
     *
     * @param resource $function A function resource.
     * @return list<array{name: string, type: string, optional: int, def: list<array{name: string, abap: string, len: int, dec: int, offset: int}>}>|false The list of interfaces, or FALSE.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     * @warning A "CALDBG: " message when the listing cannot be made.
     */
    function tolvex_function_interface(mixed $function) : array|false
    {
    }

    /**
     * Prints a function resource as an HTML fragment.
     *
     * A heading with the name and the remote release ("Unicode" when the remote
     * system is), the definition of every parameter and table, and the current value
     * of every parameter and every table row. Names and values are HTML-escaped.
     * Reading a parameter or a table may set up its buffer or its row store; values
     * are not changed.
     *
     * @param resource $function A function resource.
     * @param mixed $no_definition Leaves the definition out when given, whatever its value (so it has no default that could be passed).
     * @return null|false NULL after printing; FALSE when $function is not a function resource.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     */
    function tolvex_function_debug_info(mixed $function, mixed ...$no_definition) : ?bool
    {
    }

    /**
     * Marks an import parameter optional, or required again.
     *
     * An optional import parameter that the script has not set since the last call is
     * left out of the next call.
     *
     * @param resource $function A function resource.
     * @param string $name The import parameter's name (any case).
     * @param bool $flag TRUE for optional, FALSE for required.
     * @return bool TRUE, or FALSE when there is no import parameter of that name.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     * @warning "CALDBG: Can't find interface name %s, __cal_fce_optional()" when no import parameter has that name.
     */
    function tolvex_optional(mixed $function, mixed $name, mixed $flag) : bool
    {
    }

    /**
     * Sets an import parameter's value for the next call.
     *
     * A scalar parameter takes one value, a structured one an array keyed by item
     * name (any case). The walk over the array stops at its first integer key; items
     * it does not name keep their values. Raw (X) items take bytes: cut to the
     * field's length, or padded with zero bytes. Other values are taken as text in
     * the field's format (dates YYYYMMDD, times HHMMSS, numbers as digits).
     *
     * No value is refused for not fitting: a C field takes its first len bytes, and
     * other types cut or wrap as "Field types" in the reference says, with TRUE. A
     * packed (P) value that is no number or has too many digits for the field is
     * not stored: the field keeps what it held, and the result is still TRUE.
     *
     * @param resource $function A function resource.
     * @param string $name The import parameter's name (any case).
     * @param string|int|float|array $value The value, or an array of item values.
     * @return bool TRUE, also for a value that does not fit its field (see above); FALSE when the parameter or an item is missing, and items stored before the missing one stay stored.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     * @warning "CALDBG: Can't find interface name %s, __cal_set()" or "CALDBG: Can't find structure item %s for interface %s, __cal_set()".
     */
    function tolvex_import(mixed $function, mixed $name, mixed $value) : bool
    {
    }

    /**
     * Reads an export parameter's value after a call.
     *
     * Text fields come back without their trailing blanks (unless the resource keeps
     * them), raw (X) fields as byte strings of exactly the field's length.
     *
     * @param resource $function A function resource.
     * @param string $name The export parameter's name (any case).
     * @return string|array|false The value of a scalar parameter, an array keyed by item name for a structured one, or FALSE.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     * @warning "CALDBG: Interface %s not found, __cal_fce_getinterface()" when there is no export parameter of that name.
     */
    function tolvex_export(mixed $function, mixed $name) : string|array|false
    {
    }

    /**
     * Empties a table.
     *
     * @param resource $function A function resource.
     * @param string $name The table's name (any case).
     * @return bool TRUE, or FALSE when there is no table of that name or the library refuses.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     * @warning "CALDBG: Can't find interface name %s, __cal_refresh_internal_buffer()" or another "CALDBG: " message.
     */
    function tolvex_table_init(mixed $function, mixed $name) : bool
    {
    }

    /**
     * Appends a row to a table.
     *
     * The row starts from the items' initial values; the array sets the items it
     * names (keys in any case, up to its first integer key).
     *
     * @param resource $function A function resource.
     * @param string $name The table's name (any case).
     * @param array $row Item values keyed by item name.
     * @return bool TRUE when the row is added, also with values that do not fit their fields: they are cut or wrap as for tolvex_import, and a packed value that does not fit leaves its field at its initial value. FALSE when the table or an item is missing or the library refuses the row; no row is added then.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     * @warning "CALDBG: Can't find interface name %s, __cal_refresh_internal_buffer()", "CALDBG: Can't find structure item %s for interface %s, __cal_set()" or another "CALDBG: " message.
     */
    function tolvex_table_append(mixed $function, mixed $name, mixed $row) : bool
    {
    }

    /**
     * Inserts a row into a table; the new row takes the given number.
     *
     * @param resource $function A function resource.
     * @param string $name The table's name (any case).
     * @param array $row Item values keyed by item name; items it does not name take their initial values.
     * @param int $number The row number the new row gets (rows count from 1).
     * @return bool TRUE, also with values that do not fit their fields (as for tolvex_table_append); FALSE when the table or an item is missing or the library refuses the number.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     * @warning A "CALDBG: " message naming what failed.
     */
    function tolvex_table_insert(mixed $function, mixed $name, mixed $row, mixed $number) : bool
    {
    }

    /**
     * Replaces a row of a table as a whole.
     *
     * Items the array does not name take their initial values, not their previous ones.
     *
     * @param resource $function A function resource.
     * @param string $name The table's name (any case).
     * @param array $row Item values keyed by item name.
     * @param int $number The row to replace (rows count from 1).
     * @return bool TRUE, also with values that do not fit their fields (as for tolvex_table_append); FALSE when the table, an item or the row is missing.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     * @warning A "CALDBG: " message naming what failed.
     */
    function tolvex_table_modify(mixed $function, mixed $name, mixed $row, mixed $number) : bool
    {
    }

    /**
     * Removes a row from a table; the rows after it move up by one.
     *
     * @param resource $function A function resource.
     * @param string $name The table's name (any case).
     * @param int $number The row to remove (rows count from 1).
     * @return bool TRUE, or FALSE when the table or the row is missing.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     * @warning "CALDBG: Can't find interface name %s, __cal_table()" or another "CALDBG: " message.
     */
    function tolvex_table_remove(mixed $function, mixed $name, mixed $number) : bool
    {
    }

    /**
     * Reads a row of a table.
     *
     * @param resource $function A function resource.
     * @param string $name The table's name (any case).
     * @param int $number The row to read (rows count from 1).
     * @return array|false The row, keyed by item name in item order (text without trailing blanks unless kept, raw (X) items as bytes of the field's length), or FALSE.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     * @warning "CALDBG: ItGetLine() error, __cal_table()" when there is no such row, or another "CALDBG: " message.
     */
    function tolvex_table_read(mixed $function, mixed $name, mixed $number) : array|false
    {
    }

    /**
     * Counts the rows of a table.
     *
     * @param resource $function A function resource.
     * @param string $name The table's name (any case).
     * @return int|false The number of rows (0 for a table never used), -1 without a warning when there is no table of that name, or FALSE.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     */
    function tolvex_table_rows(mixed $function, mixed $name) : int|false
    {
    }

    /**
     * Calls the remote function module and receives its exports and tables.
     *
     * Exports are reset before the call and filled by it; imports are reset after it,
     * whatever the result, so each call sends only what was set since the last one.
     * Table rows travel both ways and stay.
     *
     * @param resource $function A function resource made with a connection.
     * @return int TOLVEX_OK (0); TOLVEX_EXCEPTION when the module raised an exception (read it with tolvex_exception); another library code; or -1 when $function is no function resource or the call could not be prepared.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     * @warning The library's error text, or a "CALDBG: " message, when the result is not TOLVEX_OK.
     */
    function tolvex_call_and_receive(mixed $function) : int
    {
    }

    /**
     * Returns the library's last error as formatted text.
     *
     * Read anew on every call, also when nothing has failed. Never warns; any
     * arguments are ignored.
     *
     * @param mixed $ignored Any number of arguments, ignored.
     * @return string The text, beginning "RFC Error Info :".
     */
    function tolvex_error(mixed ...$ignored) : string
    {
    }

    /**
     * Frees a function resource with its buffers and tables.
     *
     * @param resource $function A function resource.
     * @return bool TRUE, or FALSE when $function is not a live function resource.
     * @warning "Invalid resource for function module" when $function is not a live function resource (for example freed already).
     */
    function tolvex_function_free(mixed $function) : bool
    {
    }

    /**
     * Closes a connection, client or server.
     *
     * Function resources made from it keep their copy of its handle; calls through
     * them then fail.
     *
     * @param resource $connection A connection resource.
     * @return bool TRUE, or FALSE when $connection is not a live connection (for example closed already).
     * @warning "Invalid resource for RFC connection" when $connection is not a live connection.
     */
    function tolvex_close(mixed $connection) : bool
    {
    }

    /**
     * Sets the code page of a connection.
     *
     * @param resource $connection A connection resource.
     * @param string $code_page The code page, a four-digit number such as "1100" (Latin-1) or "4110" (UTF-8).
     * @return bool TRUE, or FALSE when the library refuses it.
     * @warning "Invalid resource for RFC connection" when $connection is not a live connection.
     * @warning "Cannot set codepage %s" when the library refuses the code page.
     */
    function tolvex_set_code_page(mixed $connection, mixed $code_page) : bool
    {
    }

    /**
     * Returns the attributes of a connection.
     *
     * @param resource $connection A connection resource.
     * @return array{dest: string, own_host: string, partner_host: string, systnr: string, sysid: string, client: string, user: string, language: string, trace: string, ISO_language: string, own_codepage: string, partner_codepage: string, rfc_role: string, own_type: string, own_rel: string, partner_type: string, partner_rel: string, kernel_rel: string, CPIC_convid: string}|false 19 strings under "dest", "own_host", "partner_host", "systnr", "sysid", "client", "user", "language", "trace", "ISO_language", "own_codepage", "partner_codepage", "rfc_role", "own_type", "own_rel", "partner_type", "partner_rel", "kernel_rel", "CPIC_convid" ("trace", "rfc_role", "own_type" and "partner_type" are one byte each), or FALSE.
     * @warning "Invalid resource for RFC connection" when $connection is not a live connection.
     * @warning "RfcGetAttributes error" when the library cannot tell.
     */
    function tolvex_attributes(mixed $connection) : array|false
    {
    }

    /**
     * Accepts a server connection from a server program's start parameters.
     *
     * An array is the argument vector: its positions 0 to n-1, each taken as text
     * (a missing position passes nothing); string keys are not used. Any other value
     * is taken as one command line.
     *
     * @param array|string $start_parameters The argument vector, for example ['server', '-a', 'MY_PROGRAM', '-g', '127.0.0.1', '-x', '3300'] (-a program ID, -g gateway host, -x gateway service, -t trace), or a command line.
     * @return resource|false A connection resource, or FALSE.
     * @warning The library's error text when it accepts no connection.
     */
    function tolvex_server_accept(mixed $start_parameters)
    {
    }

    /**
     * Reads an import parameter of the call being served.
     *
     * Like tolvex_export, for the import parameters that the caller sent.
     *
     * @param resource $function The function resource the dispatch passed to the serving function.
     * @param string $name The import parameter's name (any case).
     * @return string|array|false The value of a scalar parameter, an array keyed by item name for a structured one, or FALSE.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     * @warning "CALDBG: Interface %s not found, __cal_fce_getinterface()" when there is no import parameter of that name.
     */
    function tolvex_server_import(mixed $function, mixed $name) : string|array|false
    {
    }

    /**
     * Sets an export parameter of the answer to the call being served.
     *
     * Like tolvex_import, for the export parameters that go back to the caller.
     *
     * @param resource $function The function resource the dispatch passed to the serving function.
     * @param string $name The export parameter's name (any case).
     * @param string|int|float|array $value The value, or an array of item values.
     * @return bool TRUE, also for a value that does not fit its field (as for tolvex_import); FALSE when the parameter or an item is missing.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     * @warning A "CALDBG: " message naming the missing parameter or item.
     */
    function tolvex_server_export(mixed $function, mixed $name, mixed $value) : bool
    {
    }

    /**
     * Serves at most one incoming call on a server connection.
     *
     * Waits up to $wait_time seconds when it is not 0, reads the called function
     * module's name, upper-cases it and finds its function resource in $functions,
     * receives the call's data into it and calls the PHP function of that name with
     * the resource. A non-empty string returned by that function is raised as the
     * exception of that name; anything else sends the exports and tables back. The
     * resource is reset before and after. After a failure the call is aborted and
     * the connection resource closed.
     *
     * @param resource $connection A connection from tolvex_server_accept.
     * @param array $functions Function resources keyed by function module name in upper case.
     * @param int $wait_time Seconds to wait for a call to arrive, after which TOLVEX_RETRY is returned; 0 leaves out the wait, so the read itself blocks until a call arrives.
     * @return int TOLVEX_OK when a call was served or the library handled it itself; TOLVEX_RETRY when nothing arrived in time; the library's code when reading the name failed (the connection stays open); -1 or another code after a failure that closed the connection.
     * @warning "Invalid resource for RFC connection" when $connection is not a live connection.
     * @warning "RFC function %s is not implemented in this server program", "Error %s in RfcGetData", "PHP function %s can't be called", "PHP function %s threw an exception" or "Error %s in RfcSendData"; the same text goes to the caller.
     */
    function tolvex_server_dispatch(mixed $connection, mixed $functions, mixed $wait_time = 0) : int
    {
    }

    /**
     * Lets the library hand calls, transactional ones included, to PHP functions.
     *
     * Installs a global server function and four transaction callbacks for this
     * request. For each incoming call the library calls $dispatcher with the function
     * module's name (as received); it returns the function resource to serve it with,
     * and the PHP function named like the module is then called with that resource, as
     * in tolvex_server_dispatch. The TID callbacks each get the TID; $check_tid returns
     * 0 to run the transaction or 1 when it has run already. Once per request.
     *
     * @param string $check_tid The name of the PHP function that checks a TID.
     * @param string $commit The name of the PHP function that commits a TID.
     * @param string $rollback The name of the PHP function that rolls a TID back.
     * @param string $confirm The name of the PHP function that confirms a TID.
     * @param string $dispatcher The name of the PHP function that picks the function resource for a call.
     * @return bool TRUE, or FALSE.
     * @warning "tRFC managment is already installed." on a second install in the same request.
     * @warning "RfcInstallFunction() failed with code %d" when the library refuses.
     * @warning During a served call: "The function __tolvex_callback_dispatch() is not implemented", "Invalid function handle returned by dispatcher()", "Error %s in RfcGetData", "PHP function %s can't be called" or "Error %s in RfcSendData".
     */
    function tolvex_trfc_install(mixed $check_tid, mixed $commit, mixed $rollback, mixed $confirm, mixed $dispatcher) : bool
    {
    }

    /**
     * Another name of tolvex_server_dispatch, with the same behaviour.
     *
     * @param resource $connection A connection from tolvex_server_accept.
     * @param array $functions Function resources keyed by function module name in upper case.
     * @param int $wait_time Seconds to wait for a call to arrive, after which TOLVEX_RETRY is returned; 0 leaves out the wait, so the read itself blocks until a call arrives.
     * @return int As tolvex_server_dispatch.
     * @warning As tolvex_server_dispatch.
     */
    function tolvex_trfc_dispatch(mixed $connection, mixed $functions, mixed $wait_time = 0) : int
    {
    }

    /**
     * Sends a transactional call under a TID.
     *
     * Imports and tables are sent under the TID, which is confirmed on success; the
     * remote side runs the call once however often the same TID arrives. Exports are
     * not received: they hold their initial values afterwards. Imports are reset
     * after the call, whatever the result.
     *
     * @param resource $function A function resource made with a connection.
     * @param string $tid A TID from tolvex_trfc_tid (24 characters).
     * @return int TOLVEX_OK (0), a library code, or -1 when $function is no function resource or the call could not be prepared.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     * @warning The library's error text, or a "CALDBG: " message, when the result is not TOLVEX_OK.
     */
    function tolvex_trfc_call(mixed $function, mixed $tid) : int
    {
    }

    /**
     * Creates a new TID on a connection.
     *
     * @param resource $connection A connection resource.
     * @return string|false The TID (24 characters), or FALSE without a warning when the library cannot make one (tolvex_error tells why).
     * @warning "Invalid resource for RFC connection" when $connection is not a live connection.
     */
    function tolvex_trfc_tid(mixed $connection) : string|false
    {
    }

    /**
     * Switches the trace of a connection, or of the library as a whole.
     *
     * Anything that is not a live connection (0, say) switches the trace of every
     * connection and of what happens outside one. Trace files go to $RFC_TRACE_DIR or
     * the current directory; passwords and tickets never appear in them.
     *
     * @param resource|int $connection A connection resource, or 0.
     * @param bool $on TRUE to trace, FALSE to stop.
     * @return void NULL in every case, without a warning.
     */
    function tolvex_set_trace(mixed $connection, mixed $on) : void
    {
    }

    /**
     * Asks a gateway about the server registrations under a program ID.
     *
     * @param string $program_id The program ID.
     * @param string $gateway_host The gateway's host.
     * @param string $gateway_service The gateway's service (a port, or gwNN for port 33NN).
     * @return array|int ["ntotal", "ninit", "nready", "nbusy"] as integers, or the library's return code, without a warning, when it cannot tell.
     * @warning "array_init failed" (the result is then -1).
     */
    function tolvex_server_register_check(mixed $program_id, mixed $gateway_host, mixed $gateway_service) : array|int
    {
    }

    /**
     * Cancels the server registrations under a program ID at a gateway.
     *
     * @param string $program_id The program ID.
     * @param string $gateway_host The gateway's host.
     * @param string $gateway_service The gateway's service (a port, or gwNN for port 33NN).
     * @return array|int ["ntotal", "ncancel"] as integers, or the library's return code, without a warning.
     * @warning "array_init failed" (the result is then -1).
     */
    function tolvex_server_register_cancel(mixed $program_id, mixed $gateway_host, mixed $gateway_service) : array|int
    {
    }

    /**
     * Returns the name of a function resource's function module.
     *
     * @param resource $function A function resource.
     * @return string|false The name as stored (up to 30 characters), or FALSE.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     */
    function tolvex_function_name(mixed $function) : string|false
    {
    }

    /**
     * Returns the exception that the last synchronous call raised.
     *
     * @param resource $function A function resource.
     * @return string|false The exception's name, or FALSE without a warning when the last call raised none.
     * @warning "Invalid resource for function module" when $function is not a live function resource.
     */
    function tolvex_exception(mixed $function) : string|false
    {
    }

    /**
     * Hands the library the list of programs that may be started.
     *
     * @param string|null $programs The program list; when it is left out the library gets none (rfclib takes that as an empty list, as it does an empty string).
     * @param mixed $ignored Accepted and ignored.
     * @return bool TRUE, or FALSE when the library refuses.
     * @warning "RfcAllowStartProgram failed with code = %d" when the library refuses.
     */
    function tolvex_allow_start_program(mixed $programs = null, mixed $ignored = null) : bool
    {
    }

    /**
     * Returns the logon ticket of a connection.
     *
     * The login must have asked for one (GETTICKET=1); a ticket logs on in place of a
     * password (TICKET).
     *
     * @param resource $connection A connection resource.
     * @return string|false The ticket, or FALSE.
     * @warning "Invalid resource for RFC connection" when $connection is not a live connection.
     * @warning "Unable get SSO ticket" when the connection has no ticket.
     */
    function tolvex_get_ticket(mixed $connection) : string|false
    {
    }
}

namespace Tolvex {
    /**
     * The base of every exception the object API throws. Its kind says what failed
     * and whether the call may have run; the class, getKey() and getGroup() follow
     * from the kind (docs/reference.md, "Exceptions and keys").
     */
    class Exception extends \RuntimeException
    {
        protected string $key = "";

        protected int $group = 0;

        protected string $kind = "";

        protected ?string $tid = null;

        protected bool $mayHaveRun = false;

        /**
         * The error key (the failure's key, or the exception a function module raised).
         */
        public function getKey() : string
        {
        }

        /**
         * The library's error group (0 where there is none).
         */
        public function getGroup() : int
        {
        }

        /**
         * The failure's kind ("timeout", "connect_failed", ...; "" for an exception a script made).
         */
        public function getKind() : string
        {
        }

        /**
         * The TID of the transaction whose commit() threw this exception; null elsewhere.
         */
        public function getTid() : ?string
        {
        }

        /**
         * Whether the call may have run on the remote system: it was sent and no answer
         * says it did not. false: nothing of it ran, and it may be sent again. From
         * commit(), whether the TID may have run, over all its resends.
         */
        public function mayHaveRun() : bool
        {
        }
    }

    /**
     * The remote system refused the logon.
     */
    class LogonException extends Exception
    {
    }

    /**
     * The connection failed or was lost.
     */
    class CommunicationException extends Exception
    {
    }

    /**
     * A call (or the open) took longer than the login's TIMEOUT, which bounds a call as a whole.
     */
    class TimeoutException extends CommunicationException
    {
    }

    /**
     * An exception the function module raised. A server handler throws it to
     * raise that exception to its caller: `throw new RemoteException('NOT_FOUND')`.
     */
    class RemoteException extends Exception
    {
        protected ?int $callIndex = null;

        protected ?string $callFunction = null;

        public function __construct(string $key, string $message = "", int $code = 0, ?\Throwable $previous = null)
        {
        }

        /**
         * From the commit() of a unit: the position (from 0) of the call that raised it; null elsewhere.
         */
        public function getCallIndex() : ?int
        {
        }

        /**
         * From the commit() of a unit: the function module of the call that raised it; null elsewhere.
         */
        public function getCallFunction() : ?string
        {
        }
    }

    /**
     * The remote system ended the call with a system failure.
     */
    class SystemFailureException extends Exception
    {
    }

    /**
     * A value that does not fit its parameter or field; nothing was sent.
     */
    class ValueException extends Exception
    {
    }

    /**
     * A logged-on connection to a remote system.
     */
    final class Connection
    {
        /**
         * Opens a connection; the login keys are those of tolvex_open().
         *
         * @param array<string, mixed> $login
         * @throws ValueException when the login holds a key or value the library does not take.
         * @throws LogonException when the remote system refuses the logon.
         * @throws TimeoutException when the open takes longer than the login's TIMEOUT.
         * @throws CommunicationException when the remote system cannot be reached.
         */
        public function __construct(#[\SensitiveParameter] array $login)
        {
        }

        /**
         * A connection kept in the worker process for later requests with the
         * same login. A kept connection is checked with one ping only when it was
         * idle longer than tolvex.persistent_check_after seconds.
         *
         * @param array<string, mixed> $login
         * @throws ValueException when the login holds a key or value the library does not take.
         * @throws LogonException when the remote system refuses the logon.
         * @throws CommunicationException when the remote system cannot be reached.
         */
        public static function persistent(#[\SensitiveParameter] array $login) : Connection
        {
        }

        /**
         * Empties the process-wide cache of discovered interfaces.
         */
        public static function clearCache() : void
        {
        }

        /**
         * Calls a function module (discovered once, then cached) and returns its exports and tables.
         * The option 'definition' gives the interface as tolvex_function_define() takes it, instead of discovering it.
         * The option 'timeout' (seconds) bounds this call with its discovery instead of the login's TIMEOUT.
         *
         * @param array<string, mixed> $parameters
         * @param array{timeout?: float|int, decimals?: 'string'|'float', rtrim?: bool, truncate?: bool, definition?: list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}>} $options
         * @return array<string, mixed>
         * @throws ValueException when a value does not fit its parameter, or an option is unknown; nothing is sent.
         * @throws RemoteException when the function module raises an exception (getKey() names it).
         * @throws SystemFailureException when the remote system fails the call.
         * @throws TimeoutException when the call takes longer than the login's TIMEOUT (or the call's 'timeout').
         * @throws CommunicationException when the connection fails or is lost.
         * @throws Exception when the interface cannot be discovered.
         */
        public function call(string $function, array $parameters = [], array $options = []) : array
        {
        }

        /**
         * Sends a call and returns without waiting for its answer: wait() on the PendingCall gives
         * what call() would. Values are checked first (nothing is sent); a connection carries one
         * call at a time, and a call in flight makes every other use of it throw. Against a library
         * without calls in flight, the call is made whole here and wait() returns at once.
         *
         * @param array<string, mixed> $parameters
         * @param array{timeout?: float|int, decimals?: 'string'|'float', rtrim?: bool, truncate?: bool, definition?: list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}>} $options
         * @throws ValueException when a value does not fit its parameter, or an option is unknown; nothing is sent.
         * @throws Exception when a call is in flight on the connection (the message names it), or the interface cannot be discovered.
         * @throws CommunicationException when the connection is closed, fails or is lost.
         */
        public function callAsync(string $function, array $parameters = [], array $options = []) : PendingCall
        {
        }

        /**
         * The function module's interface: from the definition array given (as tolvex_function_define()
         * takes it), or from the cache, or discovered.
         *
         * @param list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}>|null $definition
         * @throws ValueException when the definition cannot be used.
         * @throws Exception when the interface cannot be discovered.
         * @throws CommunicationException when the connection fails or is lost.
         */
        public function function(string $name, ?array $definition = null) : RemoteFunction
        {
        }

        /**
         * The connection's attributes, as tolvex_attributes() gives them.
         *
         * @return array{dest: string, own_host: string, partner_host: string, systnr: string, sysid: string, client: string, user: string, language: string, trace: string, ISO_language: string, own_codepage: string, partner_codepage: string, rfc_role: string, own_type: string, own_rel: string, partner_type: string, partner_rel: string, kernel_rel: string, CPIC_convid: string}
         * @throws Exception when the connection is closed.
         */
        public function attributes() : array
        {
        }

        /**
         * Checks the connection with one round trip.
         *
         * @throws CommunicationException when the connection does not answer.
         */
        public function ping() : void
        {
        }

        /**
         * What the calls of this connection cost since it was opened or resetStats():
         * 'calls', 'exceptions' (the module raised one), 'failures' and 'failures_by_kind'
         * (kind => count, the kinds of the table of failures), 'bytes_sent' and 'bytes_received' on the wire (0 against
         * a library that does not count them), 'remote_seconds' waiting for the partner,
         * 'conversion_seconds' converting values, and 'since' (seconds since 1970).
         *
         * @return array{calls: int, exceptions: int, failures: int, failures_by_kind: array<string, int>, bytes_sent: int, bytes_received: int, remote_seconds: float, conversion_seconds: float, since: float}
         */
        public function stats() : array
        {
        }

        /**
         * Counts the stats from zero, from now.
         */
        public function resetStats() : void
        {
        }

        /**
         * Calls $callback after each call of call() and RemoteFunction::invoke() (calls in
         * flight count in stats() alone) with one
         * array: 'function', 'outcome' ('ok', 'exception' or 'failure'), 'key' (the
         * exception's or the failure's), 'kind' (the failure's kind, as getKind() gives it),
         * 'seconds', 'remote_seconds', 'conversion_seconds',
         * 'bytes_sent' and 'bytes_received'; null removes it. An exception the callback
         * throws is thrown from the call, with the call's own as its previous.
         *
         * @param (callable(array{function: string, outcome: string, key: string, kind: string, seconds: float, remote_seconds: float, conversion_seconds: float, bytes_sent: int, bytes_received: int}): mixed)|null $callback
         */
        public function onCall(?callable $callback) : void
        {
        }

        /**
         * Closes the connection; a persistent one is closed for good.
         */
        public function close() : void
        {
        }

        /**
         * A transactional unit under a new TID, or under a stored one to resend it.
         */
        public function transaction(?string $tid = null) : Transaction
        {
        }

        /**
         * Whether the connection is kept for later requests.
         */
        public function isPersistent() : bool
        {
        }

        /**
         * What var_dump() shows: the destination and host, the system ID, client, user and language,
         * whether it is connected and kept, and the function module in flight. Never the password or ticket.
         *
         * @return array{destination: string, host: string, system: string, client: string, user: string, language: string, connected: bool, persistent: bool, in_flight: ?string}
         */
        public function __debugInfo() : array
        {
        }

        /**
         * The connection as a resource for the procedural functions.
         *
         * @return resource
         */
        public function resource()
        {
        }
    }

    /**
     * A function module's interface, bound to a connection.
     */
    final class RemoteFunction
    {
        private function __construct()
        {
        }

        /**
         * An interface from a definition array, as tolvex_function_define() takes it.
         *
         * @param list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}> $definition
         * @throws ValueException when the definition cannot be used.
         */
        public static function define(Connection $connection, string $name, array $definition) : RemoteFunction
        {
        }

        /**
         * Calls the module: imports and tables in, exports and tables out, keyed by parameter name.
         *
         * @param array<string, mixed> $parameters
         * @param array{timeout?: float|int, decimals?: 'string'|'float', rtrim?: bool, truncate?: bool} $options
         * @return array<string, mixed>
         * @throws ValueException when a value does not fit its parameter, or an option is unknown; nothing is sent.
         * @throws RemoteException when the function module raises an exception (getKey() names it).
         * @throws SystemFailureException when the remote system fails the call.
         * @throws TimeoutException when the call takes longer than the login's TIMEOUT (or the call's 'timeout').
         * @throws CommunicationException when the connection fails or is lost.
         * @throws Exception when the interface cannot be discovered.
         */
        public function invoke(array $parameters = [], array $options = []) : array
        {
        }

        /**
         * The module's name.
         */
        public function name() : string
        {
        }

        /**
         * The interface, in the shape tolvex_function_interface() gives.
         *
         * @return list<array{name: string, type: string, optional: int, def: list<array{name: string, abap: string, len: int, dec: int, offset: int}>}>
         */
        public function parameters() : array
        {
        }
    }

    /**
     * Transactional calls sent under one TID, exactly once.
     */
    final class Transaction
    {
        private function __construct()
        {
        }

        /**
         * The TID; store it to resend the transaction after a crash.
         */
        public function tid() : string
        {
        }

        /**
         * Adds a call to the transaction; it is sent by commit(). A call refused here (a ValueException,
         * say) leaves the transaction to be abandoned: commit() then throws and sends nothing, until reset().
         *
         * @param array<string, mixed> $parameters
         * @param array{decimals?: 'string'|'float', rtrim?: bool, truncate?: bool, definition?: list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}>} $options
         * @throws ValueException when a value does not fit its parameter; nothing is added.
         * @throws Exception when the transaction was committed already.
         */
        public function call(string $function, array $parameters = [], array $options = []) : void
        {
        }

        /**
         * Sends every call as one unit (all or none) and confirms the TID. A lost answer or confirmation
         * is resent under the same TID on a new logon, up to three times, all within the login's TIMEOUT
         * (or the option 'timeout', in seconds, for this commit).
         * A transaction committed already returns at once and sends nothing: the TID ran once.
         *
         * @throws ValueException when an option is unknown or not valid; nothing is sent.
         * @throws RemoteException when a function module raises an exception.
         * @throws TimeoutException when the commit with its resends takes longer than its bound.
         * @throws CommunicationException when the partner cannot be reached to confirm.
         * @throws Exception when the transaction holds no call, or a call was refused.
         */
        public function commit(array $options = []) : void
        {
        }

        /**
         * Drops every call added so far (and a refusal) to start the unit over under the same TID; not after commit() sent it.
         */
        public function reset() : void
        {
        }
    }

    /**
     * A call in flight on a connection, from Connection::callAsync() or Pool::callAsync(). Dropped
     * unwaited, its answer is read and thrown away when the connection is next used.
     */
    final class PendingCall
    {
        private function __construct()
        {
        }

        /**
         * Waits for the answer and returns what call() would, or throws what it would throw. With a
         * bound in seconds, a TimeoutException leaves the call in flight: wait again, or cancel() it.
         * No wait goes past the login's TIMEOUT, which ends the call as it ends call().
         *
         * @return array<string, mixed>
         * @throws TimeoutException when the bound passes first (the call stays in flight), or the login's TIMEOUT does.
         * @throws RemoteException when the function module raises an exception (getKey() names it).
         * @throws SystemFailureException when the remote system fails the call.
         * @throws CommunicationException when the connection fails, is lost, or was closed while the call was in flight.
         * @throws \ValueError when seconds is negative or not a number.
         */
        public function wait(?float $seconds = null) : array
        {
        }

        /**
         * Whether the outcome is there, without waiting: it reads what has arrived on the connection
         * and is true once the whole answer is in (or the call failed, timed out or was cancelled), so
         * `while (!$p->isDone()) { ... }` ends by itself. wait() then returns or throws at once.
         */
        public function isDone() : bool
        {
        }

        /**
         * Gives up the call: its connection is closed (the answer would still come), and wait() throws CommunicationException.
         */
        public function cancel() : void
        {
        }

        /**
         * The function module called, in upper case.
         */
        public function function() : string
        {
        }

        /**
         * What var_dump() shows: the function module, whether the outcome is there, and then whether
         * the call failed (the exception's class).
         *
         * @return array{function: string, done: bool, failed?: ?string}
         */
        public function __debugInfo() : array
        {
        }

        /**
         * Waits for every call at once (one wait over their connections) and returns their results
         * under the same keys. When calls failed, the first one's exception (in the array's order) is
         * thrown after all have ended; each call keeps its own outcome for wait().
         *
         * @param array<array-key, PendingCall> $pending
         * @return array<array-key, array<string, mixed>>
         * @throws TimeoutException when the bound passes first; the calls that are not done stay in flight.
         * @throws Exception the first failed call's exception, as its wait() throws it.
         * @throws \ValueError when seconds is negative or not a number.
         * @throws \TypeError when an element of pending is not a PendingCall.
         */
        public static function all(array $pending, ?float $seconds = null) : array
        {
        }

        /**
         * Waits until one of the calls is done and returns its key; wait() on it then returns or throws at once.
         *
         * @param non-empty-array<array-key, PendingCall> $pending
         * @throws TimeoutException when the bound passes first.
         * @throws \ValueError when seconds is negative or not a number, or pending is empty.
         * @throws \TypeError when an element of pending is not a PendingCall.
         */
        public static function any(array $pending, ?float $seconds = null) : int|string
        {
        }
    }

    /**
     * Up to size connections with one login, opened when first needed; a connection found gone
     * (closed, ended by its partner) is replaced. Calls take a free connection, open one, or wait
     * for one to be free. The interfaces discovered are the process's cache, as for every connection.
     */
    final class Pool
    {
        /**
         * A pool of up to size connections; none is opened yet.
         *
         * @param array<string, string|int> $login
         * @throws \ValueError when size is not between 1 and 1024.
         */
        public function __construct(#[\SensitiveParameter] array $login, int $size = 8)
        {
        }

        /**
         * A pool whose connections are kept in the worker for later requests, within tolvex.max_persistent
         * (connections kept in the process, of every login). Connections beyond it log on afresh in every
         * request: the first such connection of a login warns once per process, and stats() shows them as
         * 'not_kept'. Its counters go on across the requests of the process, for every persistent pool of
         * the same login.
         *
         * @param array<string, string|int> $login
         * @throws \ValueError when size is not between 1 and 1024.
         */
        public static function persistent(#[\SensitiveParameter] array $login, int $size = 8) : Pool
        {
        }

        /**
         * Calls a function module on a free connection and returns its exports and tables, as Connection::call().
         * With the option 'retry' => n, a call that was not sent (a refused connect, a connection found
         * closed) is sent again, up to n more times after a short back-off; one that may have run never is.
         *
         * @param array<string, mixed> $parameters
         * @param array{retry?: int, timeout?: float|int, decimals?: 'string'|'float', rtrim?: bool, truncate?: bool, definition?: list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}>} $options
         * @return array<string, mixed>
         * @throws LogonException when a new connection is refused its logon.
         * @throws ValueException when a value does not fit its parameter, or an option is unknown; nothing is sent.
         * @throws RemoteException when the function module raises an exception (getKey() names it).
         * @throws SystemFailureException when the remote system fails the call.
         * @throws TimeoutException when the call takes longer than the login's TIMEOUT or its 'timeout'.
         * @throws CommunicationException when the pool is closed, or the connection fails or is lost.
         */
        public function call(string $function, array $parameters = [], array $options = []) : array
        {
        }

        /**
         * Sends a call on a free connection and returns without waiting, as Connection::callAsync().
         *
         * @param array<string, mixed> $parameters
         * @param array{timeout?: float|int, decimals?: 'string'|'float', rtrim?: bool, truncate?: bool, definition?: list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}>} $options
         * @throws LogonException when a new connection is refused its logon.
         * @throws ValueException when a value does not fit its parameter, or an option is unknown; nothing is sent.
         * @throws CommunicationException when the pool is closed, or the connection fails.
         */
        public function callAsync(string $function, array $parameters = [], array $options = []) : PendingCall
        {
        }

        /**
         * Calls the module once for each parameter set, at most concurrency (default: the pool's
         * size) at a time, and returns the results under the sets' keys. Every set's values are
         * checked before any call is sent: a set that does not fit throws its ValueException (naming
         * the set) and nothing is sent. The first exception in the sets' order is thrown once all calls
         * have ended; with the option 'collect' => true the exceptions, a refused set's too, stand in
         * the results instead, and the other sets are sent. 'retry' => n sends again, as call() does,
         * each call that was not sent.
         *
         * @param array<array-key, array<string, mixed>> $parameterSets
         * @param array{collect?: bool, retry?: int, timeout?: float|int, decimals?: 'string'|'float', rtrim?: bool, truncate?: bool, definition?: list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}>} $options
         * @return array<array-key, array<string, mixed>|Exception>
         * @throws ValueException when an option is unknown, or a set's values do not fit (nothing is sent).
         * @throws \ValueError when concurrency is below 1.
         * @throws Exception the first failed call's exception, unless 'collect' is set.
         */
        public function map(string $function, array $parameterSets, ?int $concurrency = null, array $options = []) : array
        {
        }

        /**
         * Counters: connections 'open' and 'busy', 'kept' for later requests and 'not_kept' among the
         * open ones, 'calls' sent, 'failures' among them, and 'waited', the seconds spent waiting for a
         * free connection. A persistent pool's calls, failures and waited count every request of the
         * process that used a persistent pool of the same login; a plain pool's, this pool's alone. And
         * what the calls cost over the pool's connections, as Connection::stats() counts it:
         * 'exceptions', 'failures_by_kind', 'bytes_sent', 'bytes_received', 'remote_seconds' and
         * 'conversion_seconds'.
         *
         * @return array{open: int, busy: int, kept: int, not_kept: int, calls: int, failures: int, waited: float, exceptions: int, failures_by_kind: array<string, int>, bytes_sent: int, bytes_received: int, remote_seconds: float, conversion_seconds: float}
         */
        public function stats() : array
        {
        }

        /**
         * What var_dump() shows: the login's host, client and user (never its password), the size,
         * the connections open, busy and kept, whether it is persistent or closed.
         *
         * @return array{host: string, client: string, user: string, size: int, open: int, busy: int, kept: int, persistent: bool, closed: bool}
         */
        public function __debugInfo() : array
        {
        }

        /**
         * Closes every connection; calls in flight end with CommunicationException, and the pool takes no more calls.
         */
        public function close() : void
        {
        }
    }

    /**
     * A server program registered at a gateway, answering calls with callables.
     */
    final class Server
    {
        /**
         * Registers under a program ID: ['PROGRAM_ID' => ..., 'GWHOST' => ..., 'GWSERV' => ...] or an argument vector.
         * Options, for programs in production: max_calls (serve() ends after
         * that many calls; default 0, no end), max_memory (bytes or a size such
         * as "256M": serve() ends after the call that took the script's memory
         * past it; default 0, no end), reregister (seconds that serve() keeps
         * registering again while the gateway is gone, pausing from 0.1 s up to
         * 5 s between tries; INF for ever; default 30), graceful_stop (default
         * true: SIGTERM and SIGINT end serve() after the call in hand, unless
         * the program handles them itself). A limit that serve() ends by, or a
         * stop signal, also ends the registration. Under tolvex-serve the
         * supervisor's --max-calls and --max-memory apply too (the tighter wins).
         *
         * @param array{PROGRAM_ID: string, GWHOST: string, GWSERV?: string}|list<string> $registration
         * @param array{max_calls?: int, max_memory?: int|string, reregister?: int|float, graceful_stop?: bool} $options
         * @throws ValueException when the registration names no program ID or an empty one, no gateway host (GWHOST),
         *   or a key or option it does not know or that is invalid (the message names it).
         * @throws LogonException when the gateway's rules do not allow this program ID from here.
         * @throws TimeoutException when the gateway does not answer the registration in time.
         * @throws CommunicationException when the gateway cannot be reached or refuses the connection.
         */
        public function __construct(array $registration, array $options = [])
        {
        }

        /**
         * Serves a function module with a callable that gets the imports and
         * tables as one array and returns the exports and tables as one array.
         *
         * @param RemoteFunction|list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}> $definition
         * @param callable(array<string, mixed>): (array<string, mixed>|null) $handler
         * @throws ValueException when the definition cannot be used.
         */
        public function handle(string $function, RemoteFunction|array $definition, callable $handler) : void
        {
        }

        /**
         * Callables for the TID steps, for a program that keeps its own TID
         * record: check(string $tid): bool (true: executed before, the calls are
         * skipped and the caller told they ran), commit(string $tid),
         * rollback(string $tid), confirm(string $tid). A commit callable without
         * a check turns the server's own record off. What a callable throws goes
         * to onError() as itself, with "TID <tid>" in place of the function.
         * transactions() and transactionStore() exclude each other: the second
         * throws an Error.
         */
        public function transactions(?callable $check = null, ?callable $commit = null, ?callable $rollback = null, ?callable $confirm = null) : void
        {
        }

        /**
         * Keeps the executed TIDs in a table on this PDO connection (SQLite or
         * PostgreSQL), created when missing: a TID is claimed in a database
         * transaction when it arrives and marked executed in the same transaction
         * as the handler's own work on $pdo. Options: retention (seconds that a
         * confirmed TID is kept, default 604800), wait (seconds to wait for
         * another program holding the same TID, default 10). transactions() and
         * transactionStore() exclude each other: the second throws an Error.
         *
         * @param array{retention?: int, wait?: int|float} $options
         * @throws Exception when the table name, an option or the PDO driver cannot
         *         be used, or the table cannot be created.
         */
        public function transactionStore(\PDO $pdo, string $table = "tolvex_tids", array $options = []) : void
        {
        }

        /**
         * A callable that gets what a failing handler threw (and the function's name); without one it is logged.
         */
        public function onError(?callable $handler) : void
        {
        }

        /**
         * Serves calls until stop(), a cancelled registration, the given seconds,
         * a limit of the options (max_calls, max_memory) or a stop signal.
         *
         * @throws CommunicationException when the registration cannot be made again
         *         within the option reregister's seconds, 30 by default (a failing
         *         handler fails its call only).
         * @throws \ValueError when seconds is negative or not a number.
         */
        public function serve(?float $seconds = null) : void
        {
        }

        /**
         * Ends serve() after the current call.
         */
        public function stop() : void
        {
        }

        /**
         * What var_dump() shows: the program ID, the gateway's host and service, whether it holds a
         * registration and is serving, the function modules it serves and where it keeps its TIDs (its own
         * record in memory, the callables of transactions(), or the table of transactionStore()).
         *
         * @return array{program_id: string, gateway_host: string, gateway_service: string, registered: bool, serving: bool, functions: list<string>, tids: 'memory'|'callables'|'store'}
         */
        public function __debugInfo() : array
        {
        }

        /**
         * The registrations under a program ID at a gateway (['GWHOST' => ..., 'GWSERV' => ...]):
         * ['total' => ..., 'initialising' => ..., 'ready' => ..., 'busy' => ...]. The gateway array
         * also takes the login keys USER, PASSWD, CLIENT and LANG (the query then logs on as that
         * user first), TIMEOUT and TRACE for that logon, and the TLS keys (TLS, TLS_CA, TLS_CERT,
         * TLS_KEY, TLS_VERIFY); any other key is refused, naming it.
         *
         * @param array{GWHOST?: string, GWSERV: string, USER?: string, PASSWD?: string, CLIENT?: string, LANG?: string, TIMEOUT?: int|string, TRACE?: int|string, TLS?: int|string, TLS_CA?: string, TLS_CERT?: string, TLS_KEY?: string, TLS_VERIFY?: int|string} $gateway
         * @return array{total: int, initialising: int, ready: int, busy: int}
         * @throws ValueException when the gateway names no GWSERV, or a key it does not take.
         * @throws LogonException when the logon of the user given is refused.
         * @throws CommunicationException when the gateway cannot answer.
         */
        public static function registrationStatus(#[\SensitiveParameter] array $gateway, string $programId) : array
        {
        }

        /**
         * Cancels the registrations under a program ID at a gateway; returns how many were cancelled.
         * The gateway array takes what registrationStatus() takes. The gateway's rules decide: a
         * registrant ends the registrations it made (from its address, or with the client certificate
         * a program registered with: give it as TLS_CERT and TLS_KEY), and a user named under `cancel`
         * (given as USER, PASSWD, CLIENT) ends every registration of the program.
         *
         * @param array{GWHOST?: string, GWSERV: string, USER?: string, PASSWD?: string, CLIENT?: string, LANG?: string, TIMEOUT?: int|string, TRACE?: int|string, TLS?: int|string, TLS_CA?: string, TLS_CERT?: string, TLS_KEY?: string, TLS_VERIFY?: int|string} $gateway
         * @throws ValueException when the gateway names no GWSERV, or a key it does not take.
         * @throws LogonException when the logon of the user given, or the gateway's rules, refuse the cancel.
         * @throws CommunicationException when the gateway cannot answer.
         */
        public static function cancelRegistration(#[\SensitiveParameter] array $gateway, string $programId) : int
        {
        }
    }
}
