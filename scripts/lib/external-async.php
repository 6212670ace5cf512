<?php
// What callAsync() does against the RFC library linked in, run by
// check-external-rfc.sh once with the full librfc and once with the classic
// API alone (argv[1]: "async" or "sync"). Starts a partner of its own
// (PARTNER_BIN). Prints one line per check and exits non-zero on a fault.
require __DIR__ . '/../../tests/tolvex_test.inc';
use Tolvex\{Connection, PendingCall, Pool, RemoteException};

$want = $argv[1] ?? '';
$faults = 0;
$check = function (string $what, bool $ok) use (&$faults) {
    echo ($ok ? 'ok ' : 'FAULT ') . $what, "\n";
    if (!$ok) $faults++;
};

$conn = new Connection(tolvex_test_login());
$t = microtime(true);
$p = $conn->callAsync('Z_SLEEP', ['I_SECONDS' => 1]);
$sent = microtime(true) - $t;
if ($want === 'sync') {
    $check('callAsync() makes the call whole before it returns', $sent >= 0.9 && $p->isDone());
    $t = microtime(true);
    $check('wait() gives the result at once', $p->wait(0.0) === ['E_SLEPT' => 1] && microtime(true) - $t < 0.2);
} else {
    $check('callAsync() returns before the answer', $sent < 0.5 && !$p->isDone());
    $check('wait() gives the result', $p->wait() === ['E_SLEPT' => 1]);
}
$raised = $conn->callAsync('Z_RAISE', ['I_EXCEPTION' => 'NOT_FOUND']);
try {
    $raised->wait();
    $check('a module exception is thrown by wait()', false);
} catch (RemoteException $e) {
    $check('a module exception is thrown by wait()', $e->getKey() === 'NOT_FOUND');
}
$check('the connection goes on', $conn->call('Z_RAISE', ['I_EXCEPTION' => ''])['E_RESULT'] === 'NO EXCEPTION');

$pool = new Pool(tolvex_test_login(), 2);
$results = $pool->map('Z_RAISE', ['a' => ['I_EXCEPTION' => ''], 'b' => ['I_EXCEPTION' => ''], 'c' => ['I_EXCEPTION' => '']]);
$check('Pool::map() runs every set', array_keys($results) === ['a', 'b', 'c'] && $pool->stats()['calls'] === 3);
$all = PendingCall::all(['x' => $pool->callAsync('RFC_PING'), 'y' => $pool->callAsync('RFC_PING')]);
$check('PendingCall::all() keeps the keys', array_keys($all) === ['x', 'y']);
exit($faults === 0 ? 0 : 1);
