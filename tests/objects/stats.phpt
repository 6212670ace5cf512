--TEST--
Tolvex\Connection::stats() and onCall(): calls, exceptions and failures by kind, bytes, time; a callback that throws
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_port(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
use Tolvex\Connection;

$conn = new Connection(tolvex_test_login(['TIMEOUT' => '1']));
$fresh = $conn->stats();
var_dump($fresh['calls'], $fresh['failures_by_kind'], abs($fresh['since'] - microtime(true)) < 60);

$heard = [];
$conn->onCall(function (array $call) use (&$heard) { $heard[] = $call; });
$rows = array_fill(0, 200, ['NAME' => 'bolts', 'QTY' => 10, 'PRICE' => '0.25']);
$conn->call('Z_TABLE_TRANSFORM', ['I_FACTOR' => 3, 'T_ITEMS' => $rows]);
$conn->function('Z_RAISE')->invoke(['I_EXCEPTION' => '']);
$outcomes = [
    'raised' => fn () => $conn->call('Z_RAISE', ['I_EXCEPTION' => 'NOT_FOUND']),
    'system failure' => fn () => $conn->call('Z_SYSTEM_FAILURE'),
    'refused value' => fn () => $conn->call('Z_RAISE', ['I_NOPE' => 1]),
    'not described' => fn () => $conn->call('Z_NO_SUCH_MODULE'),
    'timeout' => fn () => $conn->call('Z_SLEEP', ['I_SECONDS' => 3]),
];
foreach ($outcomes as $what => $call) {
    try {
        $call();
    } catch (Tolvex\Exception $e) {
    }
}
foreach ($heard as $h) {
    printf("%-17s %-8s %-24s sent %s received %s remote %s\n", $h['function'], $h['outcome'], $h['key'],
        $h['bytes_sent'] > 0 ? 'yes' : 'no', $h['bytes_received'] > 0 ? 'yes' : 'no',
        $h['remote_seconds'] > 0 ? 'yes' : 'no');
}
// The first call sent 200 rows and got more than that back; the table's time is the partner's.
var_dump($heard[0]['bytes_sent'] > 200 * 20, $heard[0]['bytes_received'] > $heard[0]['bytes_sent']);
var_dump(abs($heard[0]['seconds'] - $heard[0]['remote_seconds'] - $heard[0]['conversion_seconds']) < 1e-6);
var_dump($heard[6]['remote_seconds'] >= 0.9);

$s = $conn->stats();
unset($s['since']);
$sum = fn (string $key) => array_sum(array_column($heard, $key));
var_dump($s['bytes_sent'] === $sum('bytes_sent'), $s['bytes_received'] === $sum('bytes_received'),
    abs($s['remote_seconds'] - $sum('remote_seconds')) < 1e-6, abs($s['conversion_seconds'] - $sum('conversion_seconds')) < 1e-6);
echo json_encode(['calls' => $s['calls'], 'exceptions' => $s['exceptions'], 'failures' => $s['failures'],
    'by_kind' => $s['failures_by_kind']]), "\n";

echo "-- a callback that throws, after a call that succeeded and after one that failed\n";
$conn = new Connection(tolvex_test_login());
$conn->onCall(function (array $call) use ($conn) { throw new RuntimeException("logger down after {$call['outcome']}"); });
foreach (['' => 'ok', 'NOT_FOUND' => 'raised'] as $raise => $what) {
    try {
        $conn->call('Z_RAISE', ['I_EXCEPTION' => $raise]);
    } catch (Throwable $e) {
        echo get_class($e), ': ', $e->getMessage(), ', previous: ',
            $e->getPrevious() ? get_class($e->getPrevious()) . ' ' . $e->getPrevious()->getKey() : 'none', "\n";
    }
}
$conn->onCall(null);
var_dump($conn->call('Z_RAISE', ['I_EXCEPTION' => ''])['E_RESULT'], $conn->stats()['calls']);
$conn->resetStats();
var_dump($conn->stats()['calls'], $conn->stats()['exceptions']);

echo "-- calls in flight count in the connection's stats and the pool's\n";
$conn = new Connection(tolvex_test_login());
$conn->onCall(function () { echo "not for calls in flight\n"; });
$p = $conn->callAsync('Z_RAISE', ['I_EXCEPTION' => 'NOT_FOUND']);
try { $p->wait(); } catch (Tolvex\RemoteException $e) { }
$s = $conn->stats();
var_dump($s['calls'], $s['exceptions'], $s['bytes_received'] > 0, $s['remote_seconds'] > 0);
$pool = new Tolvex\Pool(tolvex_test_login(), 2);
$pool->map('Z_RAISE', ['a' => ['I_EXCEPTION' => ''], 'b' => ['I_EXCEPTION' => 'NOT_FOUND'], 'c' => ['I_EXCEPTION' => '']],
    null, ['collect' => true]);
$s = $pool->stats();
var_dump($s['calls'], $s['exceptions'], $s['failures_by_kind'], $s['bytes_sent'] > 0, $s['remote_seconds'] > 0);
?>
--EXPECT--
int(0)
array(0) {
}
bool(true)
Z_TABLE_TRANSFORM ok                                sent yes received yes remote yes
Z_RAISE           ok                                sent yes received yes remote yes
Z_RAISE           exception NOT_FOUND                sent yes received yes remote yes
Z_SYSTEM_FAILURE  failure  RFC_ERROR_SYSTEM_FAILURE sent yes received yes remote yes
Z_RAISE           failure  RFC_INVALID_PARAMETER    sent no received no remote no
Z_NO_SUCH_MODULE  failure  RFC_NOT_FOUND            sent no received no remote no
Z_SLEEP           failure  RFC_TIMEOUT              sent yes received no remote yes
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
bool(true)
{"calls":7,"exceptions":1,"failures":4,"by_kind":{"system_failure":1,"invalid_argument":1,"not_found":1,"timeout":1}}
-- a callback that throws, after a call that succeeded and after one that failed
RuntimeException: logger down after ok, previous: none
RuntimeException: logger down after exception, previous: Tolvex\RemoteException NOT_FOUND
string(12) "NO EXCEPTION"
int(3)
int(0)
int(0)
-- calls in flight count in the connection's stats and the pool's
int(1)
int(1)
bool(true)
bool(true)
int(3)
int(1)
array(0) {
}
bool(true)
bool(true)
