<?php

/**
 * @generate-function-entries
 * @generate-class-entries
 */

namespace {

/*
 * The library's return codes, as the functions that return a code give them:
 * each is registered with the value of the library's own code (@cvalue), the
 * value here is what the reference shows and a debug build asserts. @rfclib
 * says whether the bundled library ever returns the code.
 */

/**
 * Success.
 *
 * @var int
 * @cvalue RFC_OK
 * @rfclib yes
 */
const TOLVEX_OK = 0;

/**
 * The operation failed, communication failures included; `tolvex_error` tells why.
 *
 * @var int
 * @cvalue RFC_FAILURE
 * @rfclib yes
 */
const TOLVEX_FAILURE = 1;

/**
 * The function module raised an exception; `tolvex_exception` names it.
 *
 * @var int
 * @cvalue RFC_EXCEPTION
 * @rfclib yes
 */
const TOLVEX_EXCEPTION = 2;

/**
 * The remote system failed the call (`tolvex_exception` gives SYSTEM_FAILURE).
 *
 * @var int
 * @cvalue RFC_SYS_EXCEPTION
 * @rfclib yes
 */
const TOLVEX_SYS_EXCEPTION = 3;

/**
 * A call arrived where an answer was expected.
 *
 * @var int
 * @cvalue RFC_CALL
 * @rfclib no
 */
const TOLVEX_CALL = 4;

/**
 * An internal communication error.
 *
 * @var int
 * @cvalue RFC_INTERNAL_COM
 * @rfclib no
 */
const TOLVEX_INTERNAL_COM = 5;

/**
 * The partner closed the connection (server side).
 *
 * @var int
 * @cvalue RFC_CLOSED
 * @rfclib yes
 */
const TOLVEX_CLOSED = 6;

/**
 * Nothing arrived in the time given (`tolvex_server_dispatch` with a wait time).
 *
 * @var int
 * @cvalue RFC_RETRY
 * @rfclib yes
 */
const TOLVEX_RETRY = 7;

/**
 * No TID is known for the transaction.
 *
 * @var int
 * @cvalue RFC_NO_TID
 * @rfclib no
 */
const TOLVEX_NO_TID = 8;

/**
 * The transaction has run already.
 *
 * @var int
 * @cvalue RFC_EXECUTED
 * @rfclib no
 */
const TOLVEX_EXECUTED = 9;

/**
 * The transaction must be synchronised first.
 *
 * @var int
 * @cvalue RFC_SYNCHRONIZE
 * @rfclib no
 */
const TOLVEX_SYNCHRONIZE = 10;

/**
 * Out of memory, or a frame larger than allowed.
 *
 * @var int
 * @cvalue RFC_MEMORY_INSUFFICIENT
 * @rfclib yes
 */
const TOLVEX_MEMORY_INSUFFICIENT = 11;

/**
 * The two sides speak different versions.
 *
 * @var int
 * @cvalue RFC_VERSION_MISMATCH
 * @rfclib no
 */
const TOLVEX_VERSION_MISMATCH = 12;

/**
 * What was asked for does not exist (a logon ticket the login did not ask for).
 *
 * @var int
 * @cvalue RFC_NOT_FOUND
 * @rfclib yes
 */
const TOLVEX_NOT_FOUND = 13;

/**
 * The partner does not support this kind of call.
 *
 * @var int
 * @cvalue RFC_CALL_NOT_SUPPORTED
 * @rfclib no
 */
const TOLVEX_CALL_NOT_SUPPORTED = 14;

/**
 * The handle belongs to someone else.
 *
 * @var int
 * @cvalue RFC_NOT_OWNER
 * @rfclib no
 */
const TOLVEX_NOT_OWNER = 15;

/**
 * Not set up for this operation.
 *
 * @var int
 * @cvalue RFC_NOT_INITIALIZED
 * @rfclib no
 */
const TOLVEX_NOT_INITIALIZED = 16;

/**
 * The library answered a call of its own; nothing is left to do (the dispatch returns `TOLVEX_OK` then).
 *
 * @var int
 * @cvalue RFC_SYSTEM_CALLED
 * @rfclib yes
 */
const TOLVEX_SYSTEM_CALLED = 17;

/**
 * The handle is not, or no longer, valid.
 *
 * @var int
 * @cvalue RFC_INVALID_HANDLE
 * @rfclib yes
 */
const TOLVEX_INVALID_HANDLE = 18;

/**
 * An argument was refused.
 *
 * @var int
 * @cvalue RFC_INVALID_PARAMETER
 * @rfclib yes
 */
const TOLVEX_INVALID_PARAMETER = 19;

/**
 * The call was cancelled.
 *
 * @var int
 * @cvalue RFC_CANCELED
 * @rfclib no
 */
const TOLVEX_CANCELED = 20;

/*
 * The script functions, in the module's table order. Parameters are declared
 * mixed because each function converts its arguments itself (a string where it
 * needs a string, and so on); the docblocks say what each one expects.
 * A wrong number of arguments is an ArgumentCountError before anything else.
 * docs/reference.md is generated from these docblocks: @group places a
 * function in the reference, @warning lists the warnings it can raise, and
 * @example is a short use.
 */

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
 * @group connections
 * @param array $login Login keys and their values, for example ASHOST, PORT or SYSNR, CLIENT, USER, PASSWD, LANG; values of any kind are used through their text.
 * @return resource|false A connection resource ("tolvex handle"), or FALSE when the library refuses the connection.
 * @phpstan-param array<array-key, mixed> $login
 * @warning The library's error text ("RFC Error Info :" and its lines) when the open fails.
 * @warning "The value of login key %s holds a zero byte" or "Login key '%s' is not a key: ..." for an entry that cannot be written into the connect string.
 * @example $conn = tolvex_open(['ASHOST' => '127.0.0.1', 'PORT' => '3300', 'CLIENT' => '001',
 *              'USER' => 'DEVELOPER', 'PASSWD' => $password, 'LANG' => 'EN']);
 */
function tolvex_open(#[\SensitiveParameter] mixed $login) {}

/**
 * Builds a function resource from what the remote system says about a function module.
 *
 * Asks RFC_SYSTEM_INFO for the release and character type, then
 * RFC_GET_FUNCTION_INTERFACE_P for the parameters and the structure modules for
 * every structured parameter. Nothing is cached: each call asks again. The name is
 * sent as given (not upper-cased) and kept to its first 30 characters.
 *
 * @group discovery
 * @param resource $connection A connection resource (client or server).
 * @param string $name The function module's name.
 * @param bool $keep_blanks TRUE keeps the trailing blanks of character (C) fields when they are read.
 * @return resource|false A function resource ("tolvex function module"), or FALSE.
 * @warning "Invalid resource resource for RFC connection" when $connection is not a live connection.
 * @warning The library's error text, or a "CALDBG: " message, when discovery fails.
 * @warning "fail allocate internal memory for function %s" when memory runs out.
 * @example $f = tolvex_function_discover($conn, 'Z_ECHO_STRUCT');
 */
function tolvex_function_discover(mixed $connection, mixed $name, mixed $keep_blanks = false) {}

/**
 * Builds a function resource from a definition array.
 *
 * Every interface is reset to its initial values and every table made empty.
 * Parts of the definition that cannot be used (an unknown "type", no "def") add
 * nothing; they are not an error. See "The definition array" in the reference.
 *
 * @group functions
 * @param resource|int $connection A connection resource whose handle the resource keeps a copy of, or 0 for none.
 * @param string $name The function module's name, kept as given (up to 30 characters).
 * @param array $definition A list of parameter entries with the keys "name", "type" (IMPORT, EXPORT or TABLE), "optional" and "def" (the items: "name", "abap", "len", "dec", "offset").
 * @param bool $keep_blanks TRUE keeps the trailing blanks of character (C) fields when they are read.
 * @return resource|false A function resource ("tolvex function module"), or FALSE.
 * @warning "Invalid resource for RFC connection" when $connection is neither 0 nor a live connection.
 * @warning "fail allocate internal memory for function %s" when memory runs out.
 * @example $f = tolvex_function_define($conn, 'Z_ECHO', [
 *              ['name' => 'I_TEXT', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 20]]],
 *              ['name' => 'E_TEXT', 'type' => 'EXPORT', 'def' => [['abap' => 'C', 'len' => 20]]]]);
 * @phpstan-param list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}> $definition
 */
function tolvex_function_define(mixed $connection, mixed $name, mixed $definition, mixed $keep_blanks = false) {}

/**
 * Lists a function resource's interfaces in the format of a definition array.
 *
 * Each entry has "name", "type" ("IMPORT", "EXPORT", "TABLE" or "UNDEF"),
 * "optional" (0 or 1) and "def", a list of items with "name" ("" for the item
 * of a scalar parameter), "abap", "len", "dec" and "offset". The listing can be
 * given back to tolvex_function_define.
 *
 * @group functions
 * @param resource $function A function resource.
 * @return array|false The list of interfaces, or FALSE.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @warning A "CALDBG: " message when the listing cannot be made.
 * @example print_r(tolvex_function_interface($f));
 * @phpstan-return list<array{name: string, type: string, optional: int, def: list<array{name: string, abap: string, len: int, dec: int, offset: int}>}>|false
 */
function tolvex_function_interface(mixed $function): array|false {}

/**
 * Prints a function resource as an HTML fragment.
 *
 * A heading with the name and the remote release ("Unicode" when the remote
 * system is), the definition of every parameter and table, and the current value
 * of every parameter and every table row. Names and values are HTML-escaped.
 * Reading a parameter or a table may set up its buffer or its row store; values
 * are not changed.
 *
 * @group functions
 * @param resource $function A function resource.
 * @param mixed $no_definition Leaves the definition out when given, whatever its value (so it has no default that could be passed).
 * @return null|false NULL after printing; FALSE when $function is not a function resource.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @example tolvex_function_debug_info($f, true);   // values only
 */
function tolvex_function_debug_info(mixed $function, mixed $no_definition = UNKNOWN): ?bool {}

/**
 * Marks an import parameter optional, or required again.
 *
 * An optional import parameter that the script has not set since the last call is
 * left out of the next call.
 *
 * @group functions
 * @param resource $function A function resource.
 * @param string $name The import parameter's name (any case).
 * @param bool $flag TRUE for optional, FALSE for required.
 * @return bool TRUE, or FALSE when there is no import parameter of that name.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @warning "CALDBG: Can't find interface name %s, __cal_fce_optional()" when no import parameter has that name.
 * @example tolvex_optional($f, 'I_FLAGS', true);
 */
function tolvex_optional(mixed $function, mixed $name, mixed $flag): bool {}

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
 * @group values
 * @param resource $function A function resource.
 * @param string $name The import parameter's name (any case).
 * @param string|int|float|array $value The value, or an array of item values.
 * @return bool TRUE, also for a value that does not fit its field (see above); FALSE when the parameter or an item is missing, and items stored before the missing one stay stored.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @warning "CALDBG: Can't find interface name %s, __cal_set()" or "CALDBG: Can't find structure item %s for interface %s, __cal_set()".
 * @example tolvex_import($f, 'I_ORDER', ['ID' => '4711', 'QTY' => 3]);
 */
function tolvex_import(mixed $function, mixed $name, mixed $value): bool {}

/**
 * Reads an export parameter's value after a call.
 *
 * Text fields come back without their trailing blanks (unless the resource keeps
 * them), raw (X) fields as byte strings of exactly the field's length.
 *
 * @group values
 * @param resource $function A function resource.
 * @param string $name The export parameter's name (any case).
 * @return string|array|false The value of a scalar parameter, an array keyed by item name for a structured one, or FALSE.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @warning "CALDBG: Interface %s not found, __cal_fce_getinterface()" when there is no export parameter of that name.
 * @example echo tolvex_export($f, 'E_TEXT');
 */
function tolvex_export(mixed $function, mixed $name): string|array|false {}

/**
 * Empties a table.
 *
 * @group tables
 * @param resource $function A function resource.
 * @param string $name The table's name (any case).
 * @return bool TRUE, or FALSE when there is no table of that name or the library refuses.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @warning "CALDBG: Can't find interface name %s, __cal_refresh_internal_buffer()" or another "CALDBG: " message.
 * @example tolvex_table_init($f, 'T_ITEMS');
 */
function tolvex_table_init(mixed $function, mixed $name): bool {}

/**
 * Appends a row to a table.
 *
 * The row starts from the items' initial values; the array sets the items it
 * names (keys in any case, up to its first integer key).
 *
 * @group tables
 * @param resource $function A function resource.
 * @param string $name The table's name (any case).
 * @param array $row Item values keyed by item name.
 * @return bool TRUE when the row is added, also with values that do not fit their fields: they are cut or wrap as for tolvex_import, and a packed value that does not fit leaves its field at its initial value. FALSE when the table or an item is missing or the library refuses the row; no row is added then.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @warning "CALDBG: Can't find interface name %s, __cal_refresh_internal_buffer()", "CALDBG: Can't find structure item %s for interface %s, __cal_set()" or another "CALDBG: " message.
 * @example tolvex_table_append($f, 'T_ITEMS', ['NAME' => 'bolts', 'QTY' => 10]);
 */
function tolvex_table_append(mixed $function, mixed $name, mixed $row): bool {}

/**
 * Inserts a row into a table; the new row takes the given number.
 *
 * @group tables
 * @param resource $function A function resource.
 * @param string $name The table's name (any case).
 * @param array $row Item values keyed by item name; items it does not name take their initial values.
 * @param int $number The row number the new row gets (rows count from 1).
 * @return bool TRUE, also with values that do not fit their fields (as for tolvex_table_append); FALSE when the table or an item is missing or the library refuses the number.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @warning A "CALDBG: " message naming what failed.
 * @example tolvex_table_insert($f, 'T_ITEMS', ['NAME' => 'nuts'], 1);
 */
function tolvex_table_insert(mixed $function, mixed $name, mixed $row, mixed $number): bool {}

/**
 * Replaces a row of a table as a whole.
 *
 * Items the array does not name take their initial values, not their previous ones.
 *
 * @group tables
 * @param resource $function A function resource.
 * @param string $name The table's name (any case).
 * @param array $row Item values keyed by item name.
 * @param int $number The row to replace (rows count from 1).
 * @return bool TRUE, also with values that do not fit their fields (as for tolvex_table_append); FALSE when the table, an item or the row is missing.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @warning A "CALDBG: " message naming what failed.
 * @example tolvex_table_modify($f, 'T_ITEMS', ['NAME' => 'bolts', 'QTY' => 12], 2);
 */
function tolvex_table_modify(mixed $function, mixed $name, mixed $row, mixed $number): bool {}

/**
 * Removes a row from a table; the rows after it move up by one.
 *
 * @group tables
 * @param resource $function A function resource.
 * @param string $name The table's name (any case).
 * @param int $number The row to remove (rows count from 1).
 * @return bool TRUE, or FALSE when the table or the row is missing.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @warning "CALDBG: Can't find interface name %s, __cal_table()" or another "CALDBG: " message.
 * @example tolvex_table_remove($f, 'T_ITEMS', 1);
 */
function tolvex_table_remove(mixed $function, mixed $name, mixed $number): bool {}

/**
 * Reads a row of a table.
 *
 * @group tables
 * @param resource $function A function resource.
 * @param string $name The table's name (any case).
 * @param int $number The row to read (rows count from 1).
 * @return array|false The row, keyed by item name in item order (text without trailing blanks unless kept, raw (X) items as bytes of the field's length), or FALSE.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @warning "CALDBG: ItGetLine() error, __cal_table()" when there is no such row, or another "CALDBG: " message.
 * @example $row = tolvex_table_read($f, 'T_ITEMS', 1);
 */
function tolvex_table_read(mixed $function, mixed $name, mixed $number): array|false {}

/**
 * Counts the rows of a table.
 *
 * @group tables
 * @param resource $function A function resource.
 * @param string $name The table's name (any case).
 * @return int|false The number of rows (0 for a table never used), -1 without a warning when there is no table of that name, or FALSE.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @example for ($i = 1, $n = tolvex_table_rows($f, 'T_ITEMS'); $i <= $n; $i++) { ... }
 */
function tolvex_table_rows(mixed $function, mixed $name): int|false {}

/**
 * Calls the remote function module and receives its exports and tables.
 *
 * Exports are reset before the call and filled by it; imports are reset after it,
 * whatever the result, so each call sends only what was set since the last one.
 * Table rows travel both ways and stay.
 *
 * @group calls
 * @param resource $function A function resource made with a connection.
 * @return int TOLVEX_OK (0); TOLVEX_EXCEPTION when the module raised an exception (read it with tolvex_exception); another library code; or -1 when $function is no function resource or the call could not be prepared.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @warning The library's error text, or a "CALDBG: " message, when the result is not TOLVEX_OK.
 * @example if (tolvex_call_and_receive($f) === TOLVEX_OK) echo tolvex_export($f, 'E_TEXT');
 */
function tolvex_call_and_receive(mixed $function): int {}

/**
 * Returns the library's last error as formatted text.
 *
 * Read anew on every call, also when nothing has failed. Never warns; any
 * arguments are ignored.
 *
 * @group connections
 * @param mixed $ignored Any number of arguments, ignored.
 * @return string The text, beginning "RFC Error Info :".
 * @example if ($conn === false) error_log(tolvex_error());
 */
function tolvex_error(mixed ...$ignored): string {}

/**
 * Frees a function resource with its buffers and tables.
 *
 * @group functions
 * @param resource $function A function resource.
 * @return bool TRUE, or FALSE when $function is not a live function resource.
 * @warning "Invalid resource for function module" when $function is not a live function resource (for example freed already).
 * @example tolvex_function_free($f);
 */
function tolvex_function_free(mixed $function): bool {}

/**
 * Closes a connection, client or server.
 *
 * Function resources made from it keep their copy of its handle; calls through
 * them then fail.
 *
 * @group connections
 * @param resource $connection A connection resource.
 * @return bool TRUE, or FALSE when $connection is not a live connection (for example closed already).
 * @warning "Invalid resource for RFC connection" when $connection is not a live connection.
 * @example tolvex_close($conn);
 */
function tolvex_close(mixed $connection): bool {}

/**
 * Sets the code page of a connection.
 *
 * @group connections
 * @param resource $connection A connection resource.
 * @param string $code_page The code page, a four-digit number such as "1100" (Latin-1) or "4110" (UTF-8).
 * @return bool TRUE, or FALSE when the library refuses it.
 * @warning "Invalid resource for RFC connection" when $connection is not a live connection.
 * @warning "Cannot set codepage %s" when the library refuses the code page.
 * @example tolvex_set_code_page($conn, '1100');
 */
function tolvex_set_code_page(mixed $connection, mixed $code_page): bool {}

/**
 * Returns the attributes of a connection.
 *
 * @group connections
 * @param resource $connection A connection resource.
 * @return array|false 19 strings under "dest", "own_host", "partner_host", "systnr", "sysid", "client", "user", "language", "trace", "ISO_language", "own_codepage", "partner_codepage", "rfc_role", "own_type", "own_rel", "partner_type", "partner_rel", "kernel_rel", "CPIC_convid" ("trace", "rfc_role", "own_type" and "partner_type" are one byte each), or FALSE.
 * @warning "Invalid resource for RFC connection" when $connection is not a live connection.
 * @warning "RfcGetAttributes error" when the library cannot tell.
 * @example echo tolvex_attributes($conn)['sysid'];
 * @phpstan-return array{dest: string, own_host: string, partner_host: string, systnr: string, sysid: string, client: string, user: string, language: string, trace: string, ISO_language: string, own_codepage: string, partner_codepage: string, rfc_role: string, own_type: string, own_rel: string, partner_type: string, partner_rel: string, kernel_rel: string, CPIC_convid: string}|false
 */
function tolvex_attributes(mixed $connection): array|false {}

/**
 * Accepts a server connection from a server program's start parameters.
 *
 * An array is the argument vector: its positions 0 to n-1, each taken as text
 * (a missing position passes nothing); string keys are not used. Any other value
 * is taken as one command line.
 *
 * @group server
 * @param array|string $start_parameters The argument vector, for example ['server', '-a', 'MY_PROGRAM', '-g', '127.0.0.1', '-x', '3300'] (-a program ID, -g gateway host, -x gateway service, -t trace), or a command line.
 * @return resource|false A connection resource, or FALSE.
 * @warning The library's error text when it accepts no connection.
 * @example $conn = tolvex_server_accept(['server', '-a', 'MY_PROGRAM', '-g', '127.0.0.1', '-x', '3300']);
 */
function tolvex_server_accept(mixed $start_parameters) {}

/**
 * Reads an import parameter of the call being served.
 *
 * Like tolvex_export, for the import parameters that the caller sent.
 *
 * @group server
 * @param resource $function The function resource the dispatch passed to the serving function.
 * @param string $name The import parameter's name (any case).
 * @return string|array|false The value of a scalar parameter, an array keyed by item name for a structured one, or FALSE.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @warning "CALDBG: Interface %s not found, __cal_fce_getinterface()" when there is no import parameter of that name.
 * @example $text = tolvex_server_import($f, 'I_TEXT');
 */
function tolvex_server_import(mixed $function, mixed $name): string|array|false {}

/**
 * Sets an export parameter of the answer to the call being served.
 *
 * Like tolvex_import, for the export parameters that go back to the caller.
 *
 * @group server
 * @param resource $function The function resource the dispatch passed to the serving function.
 * @param string $name The export parameter's name (any case).
 * @param string|int|float|array $value The value, or an array of item values.
 * @return bool TRUE, also for a value that does not fit its field (as for tolvex_import); FALSE when the parameter or an item is missing.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @warning A "CALDBG: " message naming the missing parameter or item.
 * @example tolvex_server_export($f, 'E_TEXT', strtoupper($text));
 */
function tolvex_server_export(mixed $function, mixed $name, mixed $value): bool {}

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
 * @group server
 * @param resource $connection A connection from tolvex_server_accept.
 * @param array $functions Function resources keyed by function module name in upper case.
 * @param int $wait_time Seconds to wait for a call to arrive, after which TOLVEX_RETRY is returned; 0 leaves out the wait, so the read itself blocks until a call arrives.
 * @return int TOLVEX_OK when a call was served or the library handled it itself; TOLVEX_RETRY when nothing arrived in time; the library's code when reading the name failed (the connection stays open); -1 or another code after a failure that closed the connection.
 * @warning "Invalid resource for RFC connection" when $connection is not a live connection.
 * @warning "RFC function %s is not implemented in this server program", "Error %s in RfcGetData", "PHP function %s can't be called", "PHP function %s threw an exception" or "Error %s in RfcSendData"; the same text goes to the caller.
 * @example while (($rc = tolvex_server_dispatch($conn, ['Z_ECHO' => $f], 1)) === TOLVEX_OK || $rc === TOLVEX_RETRY) {}
 */
function tolvex_server_dispatch(mixed $connection, mixed $functions, mixed $wait_time = 0): int {}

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
 * @group server
 * @param string $check_tid The name of the PHP function that checks a TID.
 * @param string $commit The name of the PHP function that commits a TID.
 * @param string $rollback The name of the PHP function that rolls a TID back.
 * @param string $confirm The name of the PHP function that confirms a TID.
 * @param string $dispatcher The name of the PHP function that picks the function resource for a call.
 * @return bool TRUE, or FALSE.
 * @warning "tRFC managment is already installed." on a second install in the same request.
 * @warning "RfcInstallFunction() failed with code %d" when the library refuses.
 * @warning During a served call: "The function __tolvex_callback_dispatch() is not implemented", "Invalid function handle returned by dispatcher()", "Error %s in RfcGetData", "PHP function %s can't be called" or "Error %s in RfcSendData".
 * @example tolvex_trfc_install('check_tid', 'commit', 'rollback', 'confirm', 'pick_function');
 */
function tolvex_trfc_install(mixed $check_tid, mixed $commit, mixed $rollback, mixed $confirm, mixed $dispatcher): bool {}

/**
 * Another name of tolvex_server_dispatch, with the same behaviour.
 *
 * @group server
 * @param resource $connection A connection from tolvex_server_accept.
 * @param array $functions Function resources keyed by function module name in upper case.
 * @param int $wait_time Seconds to wait for a call to arrive, after which TOLVEX_RETRY is returned; 0 leaves out the wait, so the read itself blocks until a call arrives.
 * @return int As tolvex_server_dispatch.
 * @warning As tolvex_server_dispatch.
 * @example $rc = tolvex_trfc_dispatch($conn, ['Z_BOOK' => $f], 5);
 * @alias tolvex_server_dispatch
 */
function tolvex_trfc_dispatch(mixed $connection, mixed $functions, mixed $wait_time = 0): int {}

/**
 * Sends a transactional call under a TID.
 *
 * Imports and tables are sent under the TID, which is confirmed on success; the
 * remote side runs the call once however often the same TID arrives. Exports are
 * not received: they hold their initial values afterwards. Imports are reset
 * after the call, whatever the result.
 *
 * @group transactional
 * @param resource $function A function resource made with a connection.
 * @param string $tid A TID from tolvex_trfc_tid (24 characters).
 * @return int TOLVEX_OK (0), a library code, or -1 when $function is no function resource or the call could not be prepared.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @warning The library's error text, or a "CALDBG: " message, when the result is not TOLVEX_OK.
 * @example $rc = tolvex_trfc_call($f, $tid);
 */
function tolvex_trfc_call(mixed $function, mixed $tid): int {}

/**
 * Creates a new TID on a connection.
 *
 * @group transactional
 * @param resource $connection A connection resource.
 * @return string|false The TID (24 characters), or FALSE without a warning when the library cannot make one (tolvex_error tells why).
 * @warning "Invalid resource for RFC connection" when $connection is not a live connection.
 * @example $tid = tolvex_trfc_tid($conn);
 */
function tolvex_trfc_tid(mixed $connection): string|false {}

/**
 * Switches the trace of a connection, or of the library as a whole.
 *
 * Anything that is not a live connection (0, say) switches the trace of every
 * connection and of what happens outside one. Trace files go to $RFC_TRACE_DIR or
 * the current directory; passwords and tickets never appear in them.
 *
 * @group connections
 * @param resource|int $connection A connection resource, or 0.
 * @param bool $on TRUE to trace, FALSE to stop.
 * @return void NULL in every case, without a warning.
 * @example tolvex_set_trace($conn, true);
 */
function tolvex_set_trace(mixed $connection, mixed $on): void {}

/**
 * Asks a gateway about the server registrations under a program ID.
 *
 * @group server
 * @param string $program_id The program ID.
 * @param string $gateway_host The gateway's host.
 * @param string $gateway_service The gateway's service (a port, or gwNN for port 33NN).
 * @return array|int ["ntotal", "ninit", "nready", "nbusy"] as integers, or the library's return code, without a warning, when it cannot tell.
 * @warning "array_init failed" (the result is then -1).
 * @example $counts = tolvex_server_register_check('MY_PROGRAM', '127.0.0.1', '3300');
 */
function tolvex_server_register_check(mixed $program_id, mixed $gateway_host, mixed $gateway_service): array|int {}

/**
 * Cancels the server registrations under a program ID at a gateway.
 *
 * @group server
 * @param string $program_id The program ID.
 * @param string $gateway_host The gateway's host.
 * @param string $gateway_service The gateway's service (a port, or gwNN for port 33NN).
 * @return array|int ["ntotal", "ncancel"] as integers, or the library's return code, without a warning.
 * @warning "array_init failed" (the result is then -1).
 * @example tolvex_server_register_cancel('MY_PROGRAM', '127.0.0.1', '3300');
 */
function tolvex_server_register_cancel(mixed $program_id, mixed $gateway_host, mixed $gateway_service): array|int {}

/**
 * Returns the name of a function resource's function module.
 *
 * @group functions
 * @param resource $function A function resource.
 * @return string|false The name as stored (up to 30 characters), or FALSE.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @example echo tolvex_function_name($f);
 */
function tolvex_function_name(mixed $function): string|false {}

/**
 * Returns the exception that the last synchronous call raised.
 *
 * @group calls
 * @param resource $function A function resource.
 * @return string|false The exception's name, or FALSE without a warning when the last call raised none.
 * @warning "Invalid resource for function module" when $function is not a live function resource.
 * @example if (tolvex_call_and_receive($f) === TOLVEX_EXCEPTION) echo tolvex_exception($f);
 */
function tolvex_exception(mixed $function): string|false {}

/**
 * Hands the library the list of programs that may be started.
 *
 * @group server
 * @param string|null $programs The program list; when it is left out the library gets none (rfclib takes that as an empty list, as it does an empty string).
 * @param mixed $ignored Accepted and ignored.
 * @return bool TRUE, or FALSE when the library refuses.
 * @warning "RfcAllowStartProgram failed with code = %d" when the library refuses.
 * @example tolvex_allow_start_program('rfcexec');
 */
function tolvex_allow_start_program(mixed $programs = null, mixed $ignored = null): bool {}

/**
 * Returns the logon ticket of a connection.
 *
 * The login must have asked for one (GETTICKET=1); a ticket logs on in place of a
 * password (TICKET).
 *
 * @group connections
 * @param resource $connection A connection resource.
 * @return string|false The ticket, or FALSE.
 * @warning "Invalid resource for RFC connection" when $connection is not a live connection.
 * @warning "Unable get SSO ticket" when the connection has no ticket.
 * @example $ticket = tolvex_get_ticket($conn);
 */
function tolvex_get_ticket(mixed $connection): string|false {}

}
