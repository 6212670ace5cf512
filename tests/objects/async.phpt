--TEST--
Tolvex\PendingCall: an async call ends as call() does; all(), any(), busy, dropped, closed and cancelled calls
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_port(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
use Tolvex\{Connection, PendingCall};

function outcome(callable $f): string {
    try {
        return 'result ' . json_encode($f());
    } catch (Tolvex\Exception $e) {
        return get_class($e) . " [{$e->getKey()}] {$e->getMessage()}";
    }
}

// The same inputs through call() and through callAsync()->wait(), each on a
// connection of its own: the outcomes must be equal, word for word.
$lost = function (): array {
    $partner = tolvex_test_own_partner();
    $login = tolvex_test_login(['PORT' => $partner[1]]);
    $conn = new Connection($login);
    tolvex_test_stop_own_partner($partner);
    return [$conn, 'RFC_PING', []];
};
$cases = [
    'ok' => fn() => [new Connection(tolvex_test_login()), 'Z_RAISE', ['I_EXCEPTION' => '']],
    'module exception' => fn() => [new Connection(tolvex_test_login()), 'Z_RAISE', ['I_EXCEPTION' => 'NOT_FOUND']],
    'system failure' => fn() => [new Connection(tolvex_test_login()), 'Z_SYSTEM_FAILURE', []],
    'timeout' => fn() => [new Connection(tolvex_test_login(['TIMEOUT' => '1'])), 'Z_SLEEP', ['I_SECONDS' => 3]],
    'connection lost' => $lost,
    'value refused' => fn() => [new Connection(tolvex_test_login()), 'Z_RAISE', ['I_EXCEPTION' => str_repeat('X', 99)]],
    // A call of its own in flight (kept, so it is not read away) holds the connection.
    'busy connection' => function () use (&$inFlight) {
        $c = new Connection(tolvex_test_login());
        $inFlight[] = $c->callAsync('Z_SLEEP', ['I_SECONDS' => 0]);
        return [$c, 'Z_RAISE', ['I_EXCEPTION' => '']];
    },
    'given definition' => fn() => [new Connection(tolvex_test_login()), 'Z_RAISE', ['I_EXCEPTION' => 'GIVEN'],
                                   ['definition' => tolvex_def_raise()]],
];
$inFlight = [];
foreach ($cases as $what => $make) {
    [$c, $f, $p, $o] = $make() + [3 => []];
    $sync = outcome(fn() => $c->call($f, $p, $o));
    [$c, $f, $p, $o] = $make() + [3 => []];
    $async = outcome(fn() => $c->callAsync($f, $p, $o)->wait());
    echo $what, ': ', $sync === $async ? 'same' : "DIFFERENT\n  call():      $sync\n  callAsync(): $async", "\n";
    echo '  ', $async, "\n";
}

echo "-- one call at a time on a connection, named in the refusal\n";
$conn = new Connection(tolvex_test_login());
$first = $conn->callAsync('Z_SLEEP', ['I_SECONDS' => 0]);
echo outcome(fn() => $conn->call('Z_RAISE', ['I_EXCEPTION' => ''])), "\n";
echo outcome(fn() => $conn->callAsync('Z_RAISE', ['I_EXCEPTION' => ''])), "\n";
echo outcome(fn() => $conn->ping()), "\n";
echo outcome(fn() => $first->wait()), ' ', json_encode($first->isDone()), "\n";
echo "waited again: ", outcome(fn() => $first->wait()), "\n";

echo "-- a bound that passes leaves the call in flight\n";
$slow = $conn->callAsync('Z_SLEEP', ['I_SECONDS' => 1]);
echo outcome(fn() => $slow->wait(0.05)), "\n";
var_dump($slow->isDone(), $slow->function());
foreach ([-1, NAN] as $bad) {
    try {
        $slow->wait($bad);
    } catch (ValueError $e) {
        echo get_class($e), ': ', $e->getMessage(), "\n";
    }
}
echo outcome(fn() => $slow->wait()), "\n";

echo "-- dropped unwaited: the answer is read and thrown away\n";
$conn->callAsync('Z_RAISE', ['I_EXCEPTION' => 'DROPPED']);
echo outcome(fn() => $conn->call('Z_RAISE', ['I_EXCEPTION' => ''])), "\n";

echo "-- closed or cancelled while in flight\n";
$p = $conn->callAsync('Z_SLEEP', ['I_SECONDS' => 1]);
$conn->close();
var_dump($p->isDone());
echo outcome(fn() => $p->wait()), "\n";
$conn = new Connection(tolvex_test_login());
$p = $conn->callAsync('Z_SLEEP', ['I_SECONDS' => 5]);
$t = microtime(true);
$p->cancel();
echo outcome(fn() => $p->wait()), "\n";
echo outcome(fn() => $conn->ping()), "\n";
var_dump(microtime(true) - $t < 2);

echo "-- all() waits for every call at once and keeps the keys\n";
$conns = array_map(fn() => new Connection(tolvex_test_login()), range(0, 3));
$t = microtime(true);
$pending = [];
foreach ($conns as $i => $c) $pending["s$i"] = $c->callAsync('Z_SLEEP', ['I_SECONDS' => 1]);
$all = PendingCall::all($pending);
$took = microtime(true) - $t;
echo json_encode($all), "\n";
var_dump($took < 1.8);

echo "-- all() with mixed outcomes: the first failure, once all have ended\n";
$pending = [
    'ok' => $conns[0]->callAsync('Z_RAISE', ['I_EXCEPTION' => '']),
    'raised' => $conns[1]->callAsync('Z_RAISE', ['I_EXCEPTION' => 'FIRST']),
    'slow' => $conns[2]->callAsync('Z_SLEEP', ['I_SECONDS' => 1]),
    'failed' => $conns[3]->callAsync('Z_SYSTEM_FAILURE'),
];
echo outcome(fn() => PendingCall::all($pending)), "\n";
foreach ($pending as $k => $p) echo "  $k: ", json_encode($p->isDone()), ' ', outcome(fn() => $p->wait()), "\n";

echo "-- any() gives the key of the first done; all() with a bound\n";
$pending = ['late' => $conns[0]->callAsync('Z_SLEEP', ['I_SECONDS' => 1]),
            'soon' => $conns[1]->callAsync('Z_SLEEP', ['I_SECONDS' => 0])];
var_dump(PendingCall::any($pending));
echo outcome(fn() => PendingCall::all($pending, 0.05)), "\n";
var_dump($pending['late']->isDone(), $pending['soon']->isDone());
echo json_encode(PendingCall::all($pending)), "\n";
try {
    PendingCall::all(['x' => 1]);
} catch (TypeError $e) {
    echo get_class($e), ': ', $e->getMessage(), "\n";
}

echo "-- left in flight at the end of the request\n";
$conns[0]->callAsync('Z_SLEEP', ['I_SECONDS' => 0]);
$kept = $conns[1]->callAsync('Z_RAISE', ['I_EXCEPTION' => '']);
$persistent = Connection::persistent(tolvex_test_login());
$persistentCall = $persistent->callAsync('Z_RAISE', ['I_EXCEPTION' => '']);
echo "done\n";
?>
--EXPECTF--
ok: same
  result {"E_RESULT":"NO EXCEPTION"}
module exception: same
  Tolvex\RemoteException [NOT_FOUND] Z_RAISE raised NOT_FOUND
system failure: same
  Tolvex\SystemFailureException [%s] Z_SYSTEM_FAILURE: %s
timeout: same
  Tolvex\TimeoutException [RFC_TIMEOUT] Z_SLEEP: CALL to partner failed: timeout after 1 s
connection lost: same
  Tolvex\CommunicationException [RFC_ERROR_COMMUNICATION] RFC_PING: %s
value refused: same
  Tolvex\ValueException [RFC_INVALID_PARAMETER] %s
busy connection: same
  Tolvex\Exception [RFC_CALL_IN_FLIGHT] Z_SLEEP is in flight on this connection: wait() for it or cancel() it before another call
given definition: same
  Tolvex\RemoteException [GIVEN] Z_RAISE raised GIVEN
-- one call at a time on a connection, named in the refusal
Tolvex\Exception [RFC_CALL_IN_FLIGHT] Z_SLEEP is in flight on this connection: wait() for it or cancel() it before another call
Tolvex\Exception [RFC_CALL_IN_FLIGHT] Z_SLEEP is in flight on this connection: wait() for it or cancel() it before another call
Tolvex\Exception [RFC_CALL_IN_FLIGHT] Z_SLEEP is in flight on this connection: wait() for it or cancel() it before another call
result {"E_SLEPT":0} true
waited again: result {"E_SLEPT":0}
-- a bound that passes leaves the call in flight
Tolvex\TimeoutException [RFC_TIMEOUT] Z_SLEEP: no answer within 0.05 s; the call stays in flight (wait again or cancel it)
bool(false)
string(7) "Z_SLEEP"
ValueError: Tolvex\PendingCall::wait(): Argument #1 ($seconds) must be a number of seconds, 0 or more, or null
ValueError: Tolvex\PendingCall::wait(): Argument #1 ($seconds) must be a number of seconds, 0 or more, or null
result {"E_SLEPT":1}
-- dropped unwaited: the answer is read and thrown away
result {"E_RESULT":"NO EXCEPTION"}
-- closed or cancelled while in flight
bool(true)
Tolvex\CommunicationException [RFC_ERROR_COMMUNICATION] Z_SLEEP: the connection was closed while the call was in flight
Tolvex\CommunicationException [RFC_ERROR_COMMUNICATION] Z_SLEEP: the call was cancelled; its connection is closed
Tolvex\CommunicationException [RFC_INVALID_HANDLE] The connection is closed
bool(true)
-- all() waits for every call at once and keeps the keys
{"s0":{"E_SLEPT":1},"s1":{"E_SLEPT":1},"s2":{"E_SLEPT":1},"s3":{"E_SLEPT":1}}
bool(true)
-- all() with mixed outcomes: the first failure, once all have ended
Tolvex\RemoteException [FIRST] Z_RAISE raised FIRST
  ok: true result {"E_RESULT":"NO EXCEPTION"}
  raised: true Tolvex\RemoteException [FIRST] Z_RAISE raised FIRST
  slow: true result {"E_SLEPT":1}
  failed: true Tolvex\SystemFailureException [%s] Z_SYSTEM_FAILURE: %s
-- any() gives the key of the first done; all() with a bound
string(4) "soon"
Tolvex\TimeoutException [RFC_TIMEOUT] 1 of 2 calls: no answer within 0.05 s; the call stays in flight (wait again or cancel it)
bool(false)
bool(true)
{"late":{"E_SLEPT":1},"soon":{"E_SLEPT":0}}
TypeError: Tolvex\PendingCall::all(): every element of $pending must be a Tolvex\PendingCall
-- left in flight at the end of the request
done
