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

    /**
     * What the calls of this connection cost since it was opened or resetStats():
     * 'calls', 'exceptions' (the module raised one), 'failures' and 'failures_by_kind'
     * (kind => count, the kinds of the table of failures), 'bytes_sent' and 'bytes_received' on the wire (0 against
     * a library that does not count them), 'remote_seconds' waiting for the partner,
     * 'conversion_seconds' converting values, and 'since' (seconds since 1970).
     *
     * @phpstan-return array{calls: int, exceptions: int, failures: int, failures_by_kind: array<string, int>,
     *     bytes_sent: int, bytes_received: int, remote_seconds: float, conversion_seconds: float, since: float}
     */
    public function stats(): array {}

    /** Counts the stats from zero, from now. */
    public function resetStats(): void {}

    /**
     * Calls $callback after each call of call() and RemoteFunction::invoke() (calls in
     * flight count in stats() alone) with one
     * array: 'function', 'outcome' ('ok', 'exception' or 'failure'), 'key' (the
     * exception's or the failure's), 'kind' (the failure's kind, as getKind() gives it),
     * 'seconds', 'remote_seconds', 'conversion_seconds',
     * 'bytes_sent' and 'bytes_received'; null removes it. An exception the callback
     * throws is thrown from the call, with the call's own as its previous.
     *
     * @phpstan-param (callable(array{function: string, outcome: string, key: string, kind: string, seconds: float,
     *     remote_seconds: float, conversion_seconds: float, bytes_sent: int, bytes_received: int}): mixed)|null $callback
     */
    public function onCall(?callable $callback): void {}

    /** Closes the connection; a persistent one is closed for good. */
    public function close(): void {}

    /** A transactional unit under a new TID, or under a stored one to resend it. */
    public function transaction(?string $tid = null): Transaction {}

    /** Whether the connection is kept for later requests. */
    public function isPersistent(): bool {}

    /**
     * What var_dump() shows: the destination and host, the system ID, client, user and language,
     * whether it is connected and kept, and the function module in flight. Never the password or ticket.
     *
     * @phpstan-return array{destination: string, host: string, system: string, client: string, user: string, language: string, connected: bool, persistent: bool, in_flight: ?string}
     */
    public function __debugInfo(): array {}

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
     * A transaction committed already returns at once and sends nothing: the TID ran once.
     *
     * @throws ValueException when an option is unknown or not valid; nothing is sent.
     * @throws RemoteException when a function module raises an exception.
     * @throws TimeoutException when the commit with its resends takes longer than its bound.
     * @throws CommunicationException when the partner cannot be reached to confirm.
     * @throws Exception when the transaction holds no call, or a call was refused.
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

    /**
     * Whether the outcome is there, without waiting: it reads what has arrived on the connection
     * and is true once the whole answer is in (or the call failed, timed out or was cancelled), so
     * `while (!$p->isDone()) { ... }` ends by itself. wait() then returns or throws at once.
     */
    public function isDone(): bool {}

    /** Gives up the call: its connection is closed (the answer would still come), and wait() throws CommunicationException. */
    public function cancel(): void {}

    /** The function module called, in upper case. */
    public function function(): string {}

    /**
     * What var_dump() shows: the function module, whether the outcome is there, and then whether
     * the call failed (the exception's class).
     *
     * @phpstan-return array{function: string, done: bool, failed?: ?string}
     */
    public function __debugInfo(): array {}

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
     * @throws \TypeError when an element of pending is not a PendingCall.
     */
    public static function all(array $pending, ?float $seconds = null): array {}

    /**
     * Waits until one of the calls is done and returns its key; wait() on it then returns or throws at once.
     *
     * @phpstan-param non-empty-array<array-key, PendingCall> $pending
     * @throws TimeoutException when the bound passes first.
     * @throws \ValueError when seconds is negative or not a number, or pending is empty.
     * @throws \TypeError when an element of pending is not a PendingCall.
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
     * A pool whose connections are kept in the worker for later requests, within tolvex.max_persistent
     * (connections kept in the process, of every login). Connections beyond it log on afresh in every
     * request: the first such connection of a login warns once per process, and stats() shows them as
     * 'not_kept'. Its counters go on across the requests of the process, for every persistent pool of
     * the same login.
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
     * size) at a time, and returns the results under the sets' keys. Every set's values are
     * checked before any call is sent: a set that does not fit throws its ValueException (naming
     * the set) and nothing is sent. The first exception in the sets' order is thrown once all calls
     * have ended; with the option 'collect' => true the exceptions, a refused set's too, stand in
     * the results instead, and the other sets are sent. 'retry' => n sends again, as call() does,
     * each call that was not sent.
     *
     * @phpstan-param array<array-key, array<string, mixed>> $parameterSets
     * @phpstan-param array{collect?: bool, retry?: int, timeout?: float|int, decimals?: 'string'|'float', rtrim?: bool, truncate?: bool, definition?: list<array{name?: string, type?: string, optional?: bool|int, def?: list<array{name?: string, abap?: string, len?: int, dec?: int, offset?: int}>}>} $options
     * @phpstan-return array<array-key, array<string, mixed>|Exception>
     * @throws ValueException when an option is unknown, or a set's values do not fit (nothing is sent).
     * @throws \ValueError when concurrency is below 1.
     * @throws Exception the first failed call's exception, unless 'collect' is set.
     */
    public function map(string $function, array $parameterSets, ?int $concurrency = null, array $options = []): array {}

    /**
     * Counters: connections 'open' and 'busy', 'kept' for later requests and 'not_kept' among the
     * open ones, 'calls' sent, 'failures' among them, and 'waited', the seconds spent waiting for a
     * free connection. A persistent pool's calls, failures and waited count every request of the
     * process that used a persistent pool of the same login; a plain pool's, this pool's alone. And
     * what the calls cost over the pool's connections, as Connection::stats() counts it:
     * 'exceptions', 'failures_by_kind', 'bytes_sent', 'bytes_received', 'remote_seconds' and
     * 'conversion_seconds'.
     *
     * @phpstan-return array{open: int, busy: int, kept: int, not_kept: int, calls: int, failures: int, waited: float,
     *     exceptions: int, failures_by_kind: array<string, int>, bytes_sent: int, bytes_received: int,
     *     remote_seconds: float, conversion_seconds: float}
     */
    public function stats(): array {}

    /**
     * What var_dump() shows: the login's host, client and user (never its password), the size,
     * the connections open, busy and kept, whether it is persistent or closed.
     *
     * @phpstan-return array{host: string, client: string, user: string, size: int, open: int, busy: int, kept: int, persistent: bool, closed: bool}
     */
    public function __debugInfo(): array {}

    /** Closes every connection; calls in flight end with CommunicationException, and the pool takes no more calls. */
    public function close(): void {}
}

/** A server program registered at a gateway, answering calls with callables. */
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
     * @phpstan-param array{PROGRAM_ID: string, GWHOST: string, GWSERV?: string}|list<string> $registration
     * @phpstan-param array{max_calls?: int, max_memory?: int|string, reregister?: int|float, graceful_stop?: bool} $options
     * @throws ValueException when the registration names no program ID or an empty one, no gateway host (GWHOST),
     *   or a key or option it does not know or that is invalid (the message names it).
     * @throws LogonException when the gateway's rules do not allow this program ID from here.
     * @throws TimeoutException when the gateway does not answer the registration in time.
     * @throws CommunicationException when the gateway cannot be reached or refuses the connection.
     */
    public function __construct(array $registration, array $options = []) {}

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
     * a check turns the server's own record off. What a callable throws goes
     * to onError() as itself, with "TID <tid>" in place of the function.
     * transactions() and transactionStore() exclude each other: the second
     * throws an Error.
     */
    public function transactions(?callable $check = null, ?callable $commit = null, ?callable $rollback = null, ?callable $confirm = null): void {}

    /**
     * Keeps the executed TIDs in a table on this PDO connection (SQLite or
     * PostgreSQL), created when missing: a TID is claimed in a database
     * transaction when it arrives and marked executed in the same transaction
     * as the handler's own work on $pdo. Options: retention (seconds that a
     * confirmed TID is kept, default 604800), wait (seconds to wait for
     * another program holding the same TID, default 10). transactions() and
     * transactionStore() exclude each other: the second throws an Error.
     *
     * @phpstan-param array{retention?: int, wait?: int|float} $options
     * @throws Exception when the table name, an option or the PDO driver cannot
     *         be used, or the table cannot be created.
     */
    public function transactionStore(\PDO $pdo, string $table = "tolvex_tids", array $options = []): void {}

    /** A callable that gets what a failing handler threw (and the function's name); without one it is logged. */
    public function onError(?callable $handler): void {}

    /**
     * Serves calls until stop(), a cancelled registration, the given seconds,
     * a limit of the options (max_calls, max_memory) or a stop signal.
     *
     * @throws CommunicationException when the registration cannot be made again
     *         within the option reregister's seconds, 30 by default (a failing
     *         handler fails its call only).
     * @throws \ValueError when seconds is negative or not a number.
     */
    public function serve(?float $seconds = null): void {}

    /** Ends serve() after the current call. */
    public function stop(): void {}

    /**
     * What var_dump() shows: the program ID, the gateway's host and service, whether it holds a
     * registration and is serving, the function modules it serves and where it keeps its TIDs (its own
     * record in memory, the callables of transactions(), or the table of transactionStore()).
     *
     * @phpstan-return array{program_id: string, gateway_host: string, gateway_service: string, registered: bool, serving: bool, functions: list<string>, tids: 'memory'|'callables'|'store'}
     */
    public function __debugInfo(): array {}

    /**
     * The registrations under a program ID at a gateway (['GWHOST' => ..., 'GWSERV' => ...]):
     * ['total' => ..., 'initialising' => ..., 'ready' => ..., 'busy' => ...]. The gateway array
     * also takes the login keys USER, PASSWD, CLIENT and LANG (the query then logs on as that
     * user first), TIMEOUT and TRACE for that logon, and the TLS keys (TLS, TLS_CA, TLS_CERT,
     * TLS_KEY, TLS_VERIFY); any other key is refused, naming it.
     *
     * @phpstan-param array{GWHOST?: string, GWSERV: string, USER?: string, PASSWD?: string, CLIENT?: string, LANG?: string, TIMEOUT?: int|string, TRACE?: int|string, TLS?: int|string, TLS_CA?: string, TLS_CERT?: string, TLS_KEY?: string, TLS_VERIFY?: int|string} $gateway
     * @phpstan-return array{total: int, initialising: int, ready: int, busy: int}
     * @throws ValueException when the gateway names no GWSERV, or a key it does not take.
     * @throws LogonException when the logon of the user given is refused.
     * @throws CommunicationException when the gateway cannot answer.
     */
    public static function registrationStatus(#[\SensitiveParameter] array $gateway, string $programId): array {}

    /**
     * Cancels the registrations under a program ID at a gateway; returns how many were cancelled.
     * The gateway array takes what registrationStatus() takes. The gateway's rules decide: a
     * registrant ends the registrations it made (from its address, or with the client certificate
     * a program registered with: give it as TLS_CERT and TLS_KEY), and a user named under `cancel`
     * (given as USER, PASSWD, CLIENT) ends every registration of the program.
     *
     * @phpstan-param array{GWHOST?: string, GWSERV: string, USER?: string, PASSWD?: string, CLIENT?: string, LANG?: string, TIMEOUT?: int|string, TRACE?: int|string, TLS?: int|string, TLS_CA?: string, TLS_CERT?: string, TLS_KEY?: string, TLS_VERIFY?: int|string} $gateway
     * @throws ValueException when the gateway names no GWSERV, or a key it does not take.
     * @throws LogonException when the logon of the user given, or the gateway's rules, refuse the cancel.
     * @throws CommunicationException when the gateway cannot answer.
     */
    public static function cancelRegistration(#[\SensitiveParameter] array $gateway, string $programId): int {}
}

}
