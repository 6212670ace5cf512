--TEST--
Tolvex\PendingCall::isDone() turns true by itself once the whole answer is there, without wait()
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_port(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
use Tolvex\Connection;

// Polls as a script that does other work between looks would; gives up after 10 s.
function poll(Tolvex\PendingCall $p): array {
    $polls = 0;
    $start = microtime(true);
    while (!$p->isDone() && microtime(true) - $start < 10) {
        ++$polls;
        usleep(2000);
    }
    return [$p->isDone(), $polls];
}

function outcome(Tolvex\PendingCall $p): string {
    try {
        $r = $p->wait(0);
        return isset($r['T_ROWS']) ? count($r['T_ROWS']) . ' rows, E_COUNT ' . $r['E_COUNT'] : json_encode($r);
    } catch (Tolvex\Exception $e) {
        return get_class($e) . ' [' . $e->getKey() . ']';
    }
}

$conn = new Connection(tolvex_test_login());
$cases = [
    'a slow answer' => ['Z_SLEEP', ['I_SECONDS' => 1]],
    'a large answer' => ['Z_GENERATE_ROWS', ['I_ROWS' => 200000]],
    'a module exception' => ['Z_RAISE', ['I_EXCEPTION' => 'NOT_FOUND']],
    'a system failure' => ['Z_SYSTEM_FAILURE', []],
];
foreach ($cases as $what => [$function, $parameters]) {
    $p = $conn->callAsync($function, $parameters);
    [$done, $polls] = poll($p);
    // wait(0) gives the outcome isDone() saw: it needs no more of the network.
    echo "$what: done ", json_encode($done), ', ', outcome($p), "\n";
    if ($what === 'a slow answer') echo '  looked more than once before it was done: ', json_encode($polls > 10), "\n";
}

echo "-- a connection lost while the call is in flight\n";
$partner = tolvex_test_own_partner();
$lost = new Connection(tolvex_test_login(['PORT' => $partner[1]]));
$p = $lost->callAsync('Z_SLEEP', ['I_SECONDS' => 5]);
tolvex_test_stop_own_partner($partner);
[$done] = poll($p);
echo 'partner gone: done ', json_encode($done), ', ', outcome($p), "\n";

echo "-- the connection takes calls again\n";
echo json_encode($conn->call('Z_RAISE', ['I_EXCEPTION' => ''])), "\n";
?>
--EXPECT--
a slow answer: done true, {"E_SLEPT":1}
  looked more than once before it was done: true
a large answer: done true, 200000 rows, E_COUNT 200000
a module exception: done true, Tolvex\RemoteException [NOT_FOUND]
a system failure: done true, Tolvex\SystemFailureException [RFC_ERROR_SYSTEM_FAILURE]
-- a connection lost while the call is in flight
partner gone: done true, Tolvex\SystemFailureException [RFC_ERROR_SYSTEM_FAILURE]
-- the connection takes calls again
{"E_RESULT":"NO EXCEPTION"}
