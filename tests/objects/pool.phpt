--TEST--
Tolvex\Pool: lazy connections, map() over more sets than connections, failures, waiting for a connection, a partner restart
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_port(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
use Tolvex\{Pool, PendingCall};

function counters(Pool $pool): string {
    $s = $pool->stats();
    return "open {$s['open']} busy {$s['busy']} calls {$s['calls']} failures {$s['failures']}";
}
function shown($v): string {
    return is_array($v) ? json_encode($v) : get_class($v) . ' ' . $v->getMessage();
}

$pool = new Pool(tolvex_test_login(), 2);
echo counters($pool), "\n";

echo "-- map() over six sets on two connections keeps the keys and their order\n";
$sets = [];
foreach (['z', 7, 'a', 3, 'm', 0] as $i => $key) $sets[$key] = ['I_SECONDS' => $i % 2];
$results = $pool->map('Z_SLEEP', $sets);
echo json_encode(array_keys($results)), ' ', json_encode(array_column($results, 'E_SLEPT')), "\n";
echo counters($pool), "\n";

echo "-- the first failure in the sets' order, thrown once every call has ended\n";
$sets = ['ok' => ['I_EXCEPTION' => ''], 'first' => ['I_EXCEPTION' => 'FIRST'],
         'second' => ['I_EXCEPTION' => 'SECOND'], 'refused' => [], 'last' => ['I_EXCEPTION' => '']];
try {
    $pool->map('Z_RAISE', array_diff_key($sets, ['refused' => 0]));
} catch (Tolvex\Exception $e) {
    echo get_class($e), ' ', $e->getKey(), "\n";
}
echo counters($pool), "\n";
echo "-- a set whose values do not fit refuses them all before any is sent\n";
try {
    $pool->map('Z_RAISE', $sets);
} catch (Tolvex\Exception $e) {
    echo get_class($e), ' ', $e->getMessage(), "\n";
}
echo counters($pool), "\n";
echo "collected, each set's outcome in its place:\n";
foreach ($pool->map('Z_RAISE', $sets, 1, ['collect' => true]) as $k => $v) echo "  $k: ", shown($v), "\n";
echo counters($pool), "\n";
try {
    $pool->map('Z_RAISE', [['I_EXCEPTION' => '']], 1, ['collect' => true, 'nosuch' => 1]);
} catch (Tolvex\ValueException $e) {
    echo get_class($e), ' ', $e->getMessage(), "\n";
}

echo "-- callAsync() on a full pool waits for a connection to be free\n";
$one = new Pool(tolvex_test_login(), 1);
$p1 = $one->callAsync('Z_SLEEP', ['I_SECONDS' => 1]);
$p2 = $one->callAsync('Z_RAISE', ['I_EXCEPTION' => '']);
var_dump($p1->isDone(), $one->stats()['waited'] > 0.5);
echo json_encode(PendingCall::all([$p1, $p2])), "\n";
echo json_encode($one->call('Z_RAISE', ['I_EXCEPTION' => ''])), ' ', counters($one), "\n";

echo "-- a partner restart: the connections found gone are replaced\n";
$partner = tolvex_test_own_partner();
[, $port, $dir] = $partner;
$restarted = new Pool(tolvex_test_login(['PORT' => $port]), 2);
$sets = [['I_SECONDS' => 0], ['I_SECONDS' => 0]];
echo json_encode($restarted->map('Z_SLEEP', $sets)), ' ', counters($restarted), "\n";
tolvex_test_stop_own_partner($partner, false);
$partner = tolvex_test_own_partner([], $dir, $port);
echo json_encode($restarted->map('Z_SLEEP', $sets)), ' ', counters($restarted), "\n";
tolvex_test_stop_own_partner($partner);

echo "-- persistent, closed, refused sizes\n";
$kept = Pool::persistent(tolvex_test_login(), 2);
echo json_encode($kept->call('Z_RAISE', ['I_EXCEPTION' => ''])), "\n";
$kept->close();
try {
    $kept->call('Z_RAISE', ['I_EXCEPTION' => '']);
} catch (Tolvex\CommunicationException $e) {
    echo get_class($e), ' ', $e->getMessage(), "\n";
}
foreach ([0, 2000] as $size) {
    try {
        new Pool(tolvex_test_login(), $size);
    } catch (ValueError $e) {
        echo $e->getMessage(), "\n";
    }
}
try {
    $pool->map('Z_RAISE', [1]);
} catch (TypeError $e) {
    echo $e->getMessage(), "\n";
}
echo "-- left in flight at the end of the request\n";
$pool->callAsync('Z_SLEEP', ['I_SECONDS' => 0]);
$left = $pool->callAsync('Z_SLEEP', ['I_SECONDS' => 0]);
echo "done\n";
?>
--EXPECTF--
open 0 busy 0 calls 0 failures 0
-- map() over six sets on two connections keeps the keys and their order
["z",7,"a",3,"m",0] [0,1,0,1,0,1]
open 2 busy 0 calls 6 failures 0
-- the first failure in the sets' order, thrown once every call has ended
Tolvex\RemoteException FIRST
open 2 busy 0 calls 10 failures 2
-- a set whose values do not fit refuses them all before any is sent
Tolvex\ValueException parameter set refused (nothing was sent): Z_RAISE: I_EXCEPTION: %s
open 2 busy 0 calls 10 failures 2
collected, each set's outcome in its place:
  ok: {"E_RESULT":"NO EXCEPTION"}
  first: Tolvex\RemoteException Z_RAISE raised FIRST
  second: Tolvex\RemoteException Z_RAISE raised SECOND
  refused: Tolvex\ValueException Z_RAISE: I_EXCEPTION: %s
  last: {"E_RESULT":"NO EXCEPTION"}
open 2 busy 0 calls 14 failures 4
Tolvex\ValueException Z_RAISE: unknown option 'nosuch' (decimals, rtrim, truncate, definition, timeout)
-- callAsync() on a full pool waits for a connection to be free
bool(true)
bool(true)
[{"E_SLEPT":1},{"E_RESULT":"NO EXCEPTION"}]
{"E_RESULT":"NO EXCEPTION"} open 1 busy 0 calls 3 failures 0
-- a partner restart: the connections found gone are replaced
[{"E_SLEPT":0},{"E_SLEPT":0}] open 2 busy 0 calls 2 failures 0
[{"E_SLEPT":0},{"E_SLEPT":0}] open 2 busy 0 calls 4 failures 0
-- persistent, closed, refused sizes
{"E_RESULT":"NO EXCEPTION"}
Tolvex\CommunicationException The pool is closed
Tolvex\Pool::__construct(): Argument #2 ($size) must be between 1 and 1024
Tolvex\Pool::__construct(): Argument #2 ($size) must be between 1 and 1024
Tolvex\Pool::map(): Argument #2 ($parameterSets) must hold an array of parameters for each call
-- left in flight at the end of the request
done
