<?php

/**
 * @generate-class-entries
 */

// The object API's classes, registered by objects/ itself (startup.cpp).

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

    /** The error key (the failure's key, or the exception a function module raised). */
    public function getKey(): string {}

    /** The library's error group (0 where there is none). */
    public function getGroup(): int {}

    /** The failure's kind ("timeout", "connect_failed", ...; "" for an exception a script made). */
    public function getKind(): string {}

    /** The TID of the transaction whose commit() threw this exception; null elsewhere. */
    public function getTid(): ?string {}

    /**
     * Whether the call may have run on the remote system: it was sent and no answer
     * says it did not. false: nothing of it ran, and it may be sent again. From
     * commit(), whether the TID may have run, over all its resends.
     */
    public function mayHaveRun(): bool {}
}

/** The remote system refused the logon. */
class LogonException extends Exception {}

/** The connection failed or was lost. */
class CommunicationException extends Exception {}

/** A call (or the open) took longer than the login's TIMEOUT, which bounds a call as a whole. */
class TimeoutException extends CommunicationException {}

/**
 * An exception the function module raised. A server handler throws it to
 * raise that exception to its caller: `throw new RemoteException('NOT_FOUND')`.
 */
class RemoteException extends Exception
{
    protected ?int $callIndex = null;
    protected ?string $callFunction = null;

    public function __construct(string $key, string $message = "", int $code = 0, ?\Throwable $previous = null) {}

    /** From the commit() of a unit: the position (from 0) of the call that raised it; null elsewhere. */
    public function getCallIndex(): ?int {}

    /** From the commit() of a unit: the function module of the call that raised it; null elsewhere. */
    public function getCallFunction(): ?string {}
}

/** The remote system ended the call with a system failure. */
class SystemFailureException extends Exception {}

/** A value that does not fit its parameter or field; nothing was sent. */
class ValueException extends Exception {}

/** A logged-on connection to a remote system. */
final class Connection
{
    /**
     * Opens a connection; the login keys are those of tolvex_open().
     *
     * @phpstan-param array<string, mixed> $login
     * @throws ValueException when the login holds a key or value the library does not take.
     * @throws LogonException when the remote system refuses the logon.
     * @throws TimeoutException when the open takes longer than the login's TIMEOUT.
     * @throws CommunicationException when the remote system cannot be reached.
     */
    public function __construct(#[\SensitiveParameter] array $login) {}

    /**
     * A connection kept in the worker process for later requests with the
     * same login. A kept connection is checked with one ping only when it was
     * idle longer than tolvex.persistent_check_after seconds.
     *
     * @phpstan-param array<string, mixed> $login
     * @throws ValueException when the login holds a key or value the library does not take.
     * @throws LogonException when the remote system refuses the logon.
     * @throws CommunicationException when the remote system cannot be reached.
     */
    public static function persistent(#[\SensitiveParameter] array $login): Connection {}

    /** Empties the process-wide cache of discovered interfaces. */
    public static function clearCache(): void {}

    /**
     * Calls a function module (discovered once, then cached) and returns its exports and tables.
     * The option 'definition' gives the interface as tolvex_function_define() takes it, instead of discovering it.
     * The option 'timeout' (seconds) bounds this call with its discovery instead of the login's TIMEOUT.
     *
     * @phpstan-param array<string, mixed> $parameters
     * @phpstan-param array{timeout?: float|int, decimals?: 'string'|'float', rtrim?: bool, truncate?: bool, definition?: list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}>} $options
     * @phpstan-return array<string, mixed>
     * @throws ValueException when a value does not fit its parameter, or an option is unknown; nothing is sent.
     * @throws RemoteException when the function module raises an exception (getKey() names it).
     * @throws SystemFailureException when the remote system fails the call.
     * @throws TimeoutException when the call takes longer than the login's TIMEOUT (or the call's 'timeout').
     * @throws CommunicationException when the connection fails or is lost.
     * @throws Exception when the interface cannot be discovered.
     */
    public function call(string $function, array $parameters = [], array $options = []): array {}

    /**
     * Sends a call and returns without waiting for its answer: wait() on the PendingCall gives
     * what call() would. Values are checked first (nothing is sent); a connection carries one
     * call at a time, and a call in flight makes every other use of it throw. Against a library
     * without calls in flight, the call is made whole here and wait() returns at once.
     *
     * @phpstan-param array<string, mixed> $parameters
     * @phpstan-param array{timeout?: float|int, decimals?: 'string'|'float', rtrim?: bool, truncate?: bool, definition?: list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}>} $options
     * @throws ValueException when a value does not fit its parameter, or an option is unknown; nothing is sent.
     * @throws Exception when a call is in flight on the connection (the message names it), or the interface cannot be discovered.
     * @throws CommunicationException when the connection is closed, fails or is lost.
     */
    public function callAsync(string $function, array $parameters = [], array $options = []): PendingCall {}

    /**
     * The function module's interface: from the definition array given (as tolvex_function_define()
     * takes it), or from the cache, or discovered.
     *
     * @phpstan-param list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}>|null $definition
     * @throws ValueException when the definition cannot be used.
     * @throws Exception when the interface cannot be discovered.
     * @throws CommunicationException when the connection fails or is lost.
     */
    public function function(string $name, ?array $definition = null): RemoteFunction {}

    /**
     * The connection's attributes, as tolvex_attributes() gives them.
     *
     * @phpstan-return array{dest: string, own_host: string, partner_host: string, systnr: string, sysid: string, client: string, user: string, language: string, trace: string, ISO_language: string, own_codepage: string, partner_codepage: string, rfc_role: string, own_type: string, own_rel: string, partner_type: string, partner_rel: string, kernel_rel: string, CPIC_convid: string}
     * @throws Exception when the connection is closed.
     */
    public function attributes(): array {}

    /**
     * Checks the connection with one round trip.
     *
     * @throws CommunicationException when the connection does not answer.
     */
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

    /**
     * An interface from a definition array, as tolvex_function_define() takes it.
     *
     * @phpstan-param list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}> $definition
     * @throws ValueException when the definition cannot be used.
     */
    public static function define(Connection $connection, string $name, array $definition): RemoteFunction {}

    /**
     * Calls the module: imports and tables in, exports and tables out, keyed by parameter name.
     *
     * @phpstan-param array<string, mixed> $parameters
     * @phpstan-param array{timeout?: float|int, decimals?: 'string'|'float', rtrim?: bool, truncate?: bool} $options
     * @phpstan-return array<string, mixed>
      * @throws ValueException when a value does not fit its parameter, or an option is unknown; nothing is sent.
     * @throws RemoteException when the function module raises an exception (getKey() names it).
     * @throws SystemFailureException when the remote system fails the call.
     * @throws TimeoutException when the call takes longer than the login's TIMEOUT (or the call's 'timeout').
     * @throws CommunicationException when the connection fails or is lost.
     * @throws Exception when the interface cannot be discovered.
     */
    public function invoke(array $parameters = [], array $options = []): array {}

    /** The module's name. */
    public function name(): string {}

    /**
     * The interface, in the shape tolvex_function_interface() gives.
     *
     * @phpstan-return list<array{name: string, type: string, optional: int, def: list<array{name: string, abap: string, len: int, dec: int, offset: int}>}>
     */
    public function parameters(): array {}
}

/** Transactional calls sent under one TID, exactly once. */
final class Transaction
{
    private function __construct() {}

    /** The TID; store it to resend the transaction after a crash. */
    public function tid(): string {}

    /**
     * Adds a call to the transaction; it is sent by commit(). A call refused here (a ValueException,
     * say) leaves the transaction to be abandoned: commit() then throws and sends nothing, until reset().
     *
     * @phpstan-param array<string, mixed> $parameters
     * @phpstan-param array{decimals?: 'string'|'float', rtrim?: bool, truncate?: bool, definition?: list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}>} $options
     * @throws ValueException when a value does not fit its parameter; nothing is added.
     * @throws Exception when the transaction was committed already.
     */
    public function call(string $function, array $parameters = [], array $options = []): void {}

    /**
     * Sends every call as one unit (all or none) and confirms the TID. A lost answer or confirmation
     * is resent under the same TID on a new logon, up to three times, all within the login's TIMEOUT
     * (or the option 'timeout', in seconds, for this commit).
     *
     * @throws ValueException when an option is unknown or not valid; nothing is sent.
     * @throws RemoteException when a function module raises an exception.
     * @throws TimeoutException when the commit with its resends takes longer than its bound.
     * @throws CommunicationException when the partner cannot be reached to confirm.
     * @throws Exception when the transaction holds no call, a call was refused, or it was committed already.
     */
    public function commit(array $options = []): void {}

    /** Drops every call added so far (and a refusal) to start the unit over under the same TID; not after commit() sent it. */
    public function reset(): void {}
}

/**
 * A call in flight on a connection, from Connection::callAsync() or Pool::callAsync(). Dropped
 * unwaited, its answer is read and thrown away when the connection is next used.
 */
final class PendingCall
{
    private function __construct() {}

    /**
     * Waits for the answer and returns what call() would, or throws what it would throw. With a
     * bound in seconds, a TimeoutException leaves the call in flight: wait again, or cancel() it.
     * No wait goes past the login's TIMEOUT, which ends the call as it ends call().
     *
     * @phpstan-return array<string, mixed>
     * @throws TimeoutException when the bound passes first (the call stays in flight), or the login's TIMEOUT does.
     * @throws RemoteException when the function module raises an exception (getKey() names it).
     * @throws SystemFailureException when the remote system fails the call.
     * @throws CommunicationException when the connection fails, is lost, or was closed while the call was in flight.
     * @throws \ValueError when seconds is negative or not a number.
     */
    public function wait(?float $seconds = null): array {}

    /** Whether the outcome is there (wait() then returns or throws at once). */
    public function isDone(): bool {}

    /** Gives up the call: its connection is closed (the answer would still come), and wait() throws CommunicationException. */
    public function cancel(): void {}

    /** The function module called, in upper case. */
    public function function(): string {}

    /**
     * Waits for every call at once (one wait over their connections) and returns their results
     * under the same keys. When calls failed, the first one's exception (in the array's order) is
     * thrown after all have ended; each call keeps its own outcome for wait().
     *
     * @phpstan-param array<array-key, PendingCall> $pending
     * @phpstan-return array<array-key, array<string, mixed>>
     * @throws TimeoutException when the bound passes first; the calls that are not done stay in flight.
     * @throws Exception the first failed call's exception, as its wait() throws it.
     * @throws \ValueError when seconds is negative or not a number.
     */
    public static function all(array $pending, ?float $seconds = null): array {}

    /**
     * Waits until one of the calls is done and returns its key; wait() on it then returns or throws at once.
     *
     * @phpstan-param non-empty-array<array-key, PendingCall> $pending
     * @throws TimeoutException when the bound passes first.
     * @throws \ValueError when seconds is negative or not a number, or pending is empty.
     */
    public static function any(array $pending, ?float $seconds = null): int|string {}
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
     * @phpstan-param array<string, string|int> $login
     * @throws \ValueError when size is not between 1 and 1024.
     */
    public function __construct(#[\SensitiveParameter] array $login, int $size = 8) {}

    /**
     * A pool whose connections are kept in the worker for later requests, within tolvex.max_persistent.
     *
     * @phpstan-param array<string, string|int> $login
     * @throws \ValueError when size is not between 1 and 1024.
     */
    public static function persistent(#[\SensitiveParameter] array $login, int $size = 8): Pool {}

    /**
     * Calls a function module on a free connection and returns its exports and tables, as Connection::call().
     * With the option 'retry' => n, a call that was not sent (a refused connect, a connection found
     * closed) is sent again, up to n more times after a short back-off; one that may have run never is.
     *
     * @phpstan-param array<string, mixed> $parameters
     * @phpstan-param array{retry?: int, timeout?: float|int, decimals?: 'string'|'float', rtrim?: bool, truncate?: bool, definition?: list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}>} $options
     * @phpstan-return array<string, mixed>
     * @throws LogonException when a new connection is refused its logon.
     * @throws ValueException when a value does not fit its parameter, or an option is unknown; nothing is sent.
     * @throws RemoteException when the function module raises an exception (getKey() names it).
     * @throws SystemFailureException when the remote system fails the call.
     * @throws TimeoutException when the call takes longer than the login's TIMEOUT or its 'timeout'.
     * @throws CommunicationException when the pool is closed, or the connection fails or is lost.
     */
    public function call(string $function, array $parameters = [], array $options = []): array {}

    /**
     * Sends a call on a free connection and returns without waiting, as Connection::callAsync().
     *
     * @phpstan-param array<string, mixed> $parameters
     * @phpstan-param array{timeout?: float|int, decimals?: 'string'|'float', rtrim?: bool, truncate?: bool, definition?: list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}>} $options
     * @throws LogonException when a new connection is refused its logon.
     * @throws ValueException when a value does not fit its parameter, or an option is unknown; nothing is sent.
     * @throws CommunicationException when the pool is closed, or the connection fails.
     */
    public function callAsync(string $function, array $parameters = [], array $options = []): PendingCall {}

    /**
     * Calls the module once for each parameter set, at most concurrency (default: the pool's
     * size) at a time, and returns the results under the sets' keys. The first exception in the
     * sets' order is thrown once all calls have ended; with the option 'collect' => true the
     * exceptions stand in the results instead. 'retry' => n sends again, as call() does, each call
     * that was not sent.
     *
     * @phpstan-param array<array-key, array<string, mixed>> $parameterSets
     * @phpstan-param array{collect?: bool, retry?: int, timeout?: float|int, decimals?: 'string'|'float', rtrim?: bool, truncate?: bool, definition?: list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}>} $options
     * @phpstan-return array<array-key, array<string, mixed>|Exception>
     * @throws ValueException when an option is unknown (nothing is sent), or a set's values do not fit.
     * @throws \ValueError when concurrency is below 1.
     * @throws Exception the first failed call's exception, unless 'collect' is set.
     */
    public function map(string $function, array $parameterSets, ?int $concurrency = null, array $options = []): array {}

    /**
     * Counters: connections 'open' and 'busy', 'calls' sent, 'failures' among them, and
     * 'waited', the seconds spent waiting for a free connection.
     *
     * @phpstan-return array{open: int, busy: int, calls: int, failures: int, waited: float}
     */
    public function stats(): array {}

    /** Closes every connection; calls in flight end with CommunicationException, and the pool takes no more calls. */
    public function close(): void {}
}

/** A server program registered at a gateway, answering calls with callables. */
final class Server
{
    /**
     * Registers under a program ID: ['PROGRAM_ID' => ..., 'GWHOST' => ..., 'GWSERV' => ...] or an argument vector.
     *
     * @phpstan-param array{PROGRAM_ID: string, GWHOST: string, GWSERV?: string}|list<string> $registration
     * @throws ValueException when the registration names no program ID or an empty one, no gateway host (GWHOST),
     *   or a key or option it does not know (the message names it).
     * @throws LogonException when the gateway's rules do not allow this program ID from here.
     * @throws TimeoutException when the gateway does not answer the registration in time.
     * @throws CommunicationException when the gateway cannot be reached or refuses the connection.
     */
    public function __construct(array $registration) {}

    /**
     * Serves a function module with a callable that gets the imports and
     * tables as one array and returns the exports and tables as one array.
     *
     * @phpstan-param RemoteFunction|list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}> $definition
     * @phpstan-param callable(array<string, mixed>): (array<string, mixed>|null) $handler
     * @throws ValueException when the definition cannot be used.
     */
    public function handle(string $function, RemoteFunction|array $definition, callable $handler): void {}

    /**
     * Callables for the TID steps, for a program that keeps its own TID
     * record: check(string $tid): bool (true: executed before, the calls are
     * skipped and the caller told they ran), commit(string $tid),
     * rollback(string $tid), confirm(string $tid). A commit callable without
     * a check turns the server's own record off.
     */
    public function transactions(?callable $check = null, ?callable $commit = null, ?callable $rollback = null, ?callable $confirm = null): void {}

    /**
     * Keeps the executed TIDs in a table on this PDO connection (SQLite or
     * PostgreSQL), created when missing: a TID is claimed in a database
     * transaction when it arrives and marked executed in the same transaction
     * as the handler's own work on $pdo. Options: retention (seconds that a
     * confirmed TID is kept, default 604800), wait (seconds to wait for
     * another program holding the same TID, default 10).
     *
     * @phpstan-param array{retention?: int, wait?: int|float} $options
     * @throws Exception when the table name, an option or the PDO driver cannot
     *         be used, or the table cannot be created.
     */
    public function transactionStore(\PDO $pdo, string $table = "tolvex_tids", array $options = []): void {}

    /** A callable that gets what a failing handler threw (and the function's name); without one it is logged. */
    public function onError(?callable $handler): void {}

    /**
     * Serves calls until stop(), a cancelled registration, or the given seconds.
     *
     * @throws CommunicationException when the registration cannot be made again
     *         within 30 seconds (a failing handler fails its call only).
     * @throws \ValueError when seconds is negative or not a number.
     */
    public function serve(?float $seconds = null): void {}

    /** Ends serve() after the current call. */
    public function stop(): void {}

    /**
     * The registrations under a program ID at a gateway (['GWHOST' => ...,
     * 'GWSERV' => ...]): ['total' => ..., 'initialising' => ..., 'ready' => ..., 'busy' => ...].
     *
     * @phpstan-param array{GWHOST?: string, GWSERV: string} $gateway
     * @phpstan-return array{total: int, initialising: int, ready: int, busy: int}
     * @throws ValueException when the gateway names no GWSERV.
     * @throws CommunicationException when the gateway cannot answer.
     */
    public static function registrationStatus(array $gateway, string $programId): array {}

    /**
     * Cancels the registrations under a program ID at a gateway; returns how many were cancelled.
     *
     * @phpstan-param array{GWHOST?: string, GWSERV: string} $gateway
     * @throws ValueException when the gateway names no GWSERV.
     * @throws CommunicationException when the gateway cannot answer.
     */
    public static function cancelRegistration(array $gateway, string $programId): int {}
}

}
