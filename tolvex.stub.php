<?php

/**
 * @generate-function-entries
 * @generate-class-entries
 */

namespace {

/** @return resource|false */
function tolvex_open(mixed $login) {}

/** @return resource|false */
function tolvex_function_discover(mixed $connection, mixed $name, mixed $keep_blanks = UNKNOWN) {}

/** @return resource|false */
function tolvex_function_define(mixed $connection, mixed $name, mixed $definition, mixed $keep_blanks = UNKNOWN) {}

function tolvex_function_interface(mixed $function): array|false {}

function tolvex_function_debug_info(mixed $function, mixed $no_definition = UNKNOWN): ?bool {}

function tolvex_optional(mixed $function, mixed $name, mixed $flag): bool {}

function tolvex_import(mixed $function, mixed $name, mixed $value): bool {}

function tolvex_export(mixed $function, mixed $name): string|array|false {}

function tolvex_table_init(mixed $function, mixed $name): bool {}

function tolvex_table_append(mixed $function, mixed $name, mixed $row): bool {}

function tolvex_table_insert(mixed $function, mixed $name, mixed $row, mixed $number): bool {}

function tolvex_table_modify(mixed $function, mixed $name, mixed $row, mixed $number): bool {}

function tolvex_table_remove(mixed $function, mixed $name, mixed $number): bool {}

function tolvex_table_read(mixed $function, mixed $name, mixed $number): array|false {}

function tolvex_table_rows(mixed $function, mixed $name): int|false {}

function tolvex_call_and_receive(mixed $function): int {}

function tolvex_error(mixed ...$ignored): string {}

function tolvex_function_free(mixed $function): bool {}

function tolvex_close(mixed $connection): bool {}

function tolvex_set_code_page(mixed $connection, mixed $code_page): bool {}

function tolvex_attributes(mixed $connection): array|false {}

/** @return resource|false */
function tolvex_server_accept(mixed $start_parameters) {}

function tolvex_server_import(mixed $function, mixed $name): string|array|false {}

function tolvex_server_export(mixed $function, mixed $name, mixed $value): bool {}

function tolvex_server_dispatch(mixed $connection, mixed $functions, mixed $wait_time = UNKNOWN): int {}

function tolvex_trfc_install(mixed $check_tid, mixed $commit, mixed $rollback, mixed $confirm, mixed $dispatcher): bool {}

/** @alias tolvex_server_dispatch */
function tolvex_trfc_dispatch(mixed $connection, mixed $functions, mixed $wait_time = UNKNOWN): int {}

function tolvex_trfc_call(mixed $function, mixed $tid): int {}

function tolvex_trfc_tid(mixed $connection): string|false {}

function tolvex_set_trace(mixed $connection, mixed $on): void {}

function tolvex_server_register_check(mixed $program_id, mixed $gateway_host, mixed $gateway_service): array|int {}

function tolvex_server_register_cancel(mixed $program_id, mixed $gateway_host, mixed $gateway_service): array|int {}

function tolvex_function_name(mixed $function): string|false {}

function tolvex_exception(mixed $function): string|false {}

function tolvex_allow_start_program(mixed $programs = UNKNOWN, mixed $ignored = UNKNOWN): bool {}

function tolvex_get_ticket(mixed $connection): string|false {}

}

namespace Tolvex {

/**
 * The base of every exception the object API throws. getKey() and getGroup()
 * give the library's error key and group where there is one.
 */
class Exception extends \RuntimeException
{
    protected string $key = "";
    protected int $group = 0;

    /** The error key (the library's key, or the exception a function module raised). */
    public function getKey(): string {}

    /** The library's error group (0 where there is none). */
    public function getGroup(): int {}
}

/** The remote system refused the logon. */
class LogonException extends Exception {}

/** The connection failed or was lost. */
class CommunicationException extends Exception {}

/** A network wait took longer than the login's TIMEOUT. */
class TimeoutException extends CommunicationException {}

/**
 * An exception the function module raised. A server handler throws it to
 * raise that exception to its caller: `throw new RemoteException('NOT_FOUND')`.
 */
class RemoteException extends Exception
{
    public function __construct(string $key, string $message = "", int $code = 0, ?\Throwable $previous = null) {}
}

/** The remote system ended the call with a system failure. */
class SystemFailureException extends Exception {}

/** A value that does not fit its parameter or field; nothing was sent. */
class ValueException extends Exception {}

/** A logged-on connection to a remote system. */
final class Connection
{
    /** Opens a connection; the login keys are those of tolvex_open(). */
    public function __construct(#[\SensitiveParameter] array $login) {}

    /**
     * A connection kept in the worker process for later requests with the
     * same login (checked with one ping when it is reused).
     */
    public static function persistent(#[\SensitiveParameter] array $login): Connection {}

    /** Empties the process-wide cache of discovered interfaces. */
    public static function clearCache(): void {}

    /** Calls a function module (discovered once, then cached) and returns its exports and tables. */
    public function call(string $function, array $parameters = [], array $options = []): array {}

    /** The function module's interface, from the cache or discovered. */
    public function function(string $name): RemoteFunction {}

    /** The connection's attributes, as tolvex_attributes() gives them. */
    public function attributes(): array {}

    /** Checks the connection with one round trip. */
    public function ping(): void {}

    /** Closes the connection; a persistent one is closed for good. */
    public function close(): void {}

    /** A transactional unit under a new TID, or under a stored one to resend it. */
    public function transaction(?string $tid = null): Transaction {}

    /** Whether the connection is kept for later requests. */
    public function isPersistent(): bool {}

    /**
     * The connection as a resource for the procedural functions.
     * @return resource
     */
    public function resource() {}
}

/** A function module's interface, bound to a connection. */
final class RemoteFunction
{
    private function __construct() {}

    /** An interface from a definition array, as tolvex_function_define() takes it. */
    public static function define(Connection $connection, string $name, array $definition): RemoteFunction {}

    /** Calls the module: imports and tables in, exports and tables out, keyed by parameter name. */
    public function invoke(array $parameters = [], array $options = []): array {}

    /** The module's name. */
    public function name(): string {}

    /** The interface, in the shape tolvex_function_interface() gives. */
    public function parameters(): array {}
}

/** Transactional calls sent under one TID, exactly once. */
final class Transaction
{
    private function __construct() {}

    /** The TID; store it to resend the transaction after a crash. */
    public function tid(): string {}

    /** Adds a call to the transaction; it is sent by commit(). */
    public function call(string $function, array $parameters = [], array $options = []): void {}

    /** Sends every call, retried on a lost answer until the partner confirms. */
    public function commit(): void {}
}

/** A server program registered at a gateway, answering calls with callables. */
final class Server
{
    /** Registers under a program ID: ['PROGRAM_ID' => ..., 'GWHOST' => ..., 'GWSERV' => ...] or an argument vector. */
    public function __construct(array $registration) {}

    /**
     * Serves a function module with a callable that gets the imports and
     * tables as one array and returns the exports and tables as one array.
     */
    public function handle(string $function, RemoteFunction|array $definition, callable $handler): void {}

    /** Callables for the TID steps, for a program that keeps its own TID store. */
    public function transactions(?callable $check = null, ?callable $commit = null, ?callable $rollback = null, ?callable $confirm = null): void {}

    /** Serves calls until stop(), a cancelled registration, or the given seconds. */
    public function serve(?float $seconds = null): void {}

    /** Ends serve() after the current call. */
    public function stop(): void {}
}

}
