<?php
// Several calls in flight: callAsync() on connections of their own,
// PendingCall::all() waiting for them together, and a pool that spreads a
// batch of calls over its connections.
//
//   php -d extension=/path/to/tolvex.so examples/oo_async.php

require __DIR__ . '/login.inc';

use Tolvex\{Connection, PendingCall, Pool};

// Each call waits a second at the remote system; three at once take one second.
$started = microtime(true);
$pending = [];
foreach (['first', 'second', 'third'] as $name) {
    $conn = new Connection(example_login());
    $pending[$name] = $conn->callAsync('Z_SLEEP', ['I_SECONDS' => 1]);
}
foreach (PendingCall::all($pending) as $name => $result) echo "$name slept {$result['E_SLEPT']} s\n";
printf("three calls of a second each took %.1f s\n", microtime(true) - $started);

// A connection carries one call at a time.
$conn = new Connection(example_login());
$call = $conn->callAsync('Z_SLEEP', ['I_SECONDS' => 0]);
try {
    $conn->ping();
} catch (Tolvex\Exception $e) {
    echo "busy: ", $e->getMessage(), "\n";
}
$call->wait();

// A pool of four connections, opened as needed; an exception stands in its set's place.
$pool = new Pool(example_login(), 4);
$sets = ['a' => ['I_EXCEPTION' => ''], 'b' => ['I_EXCEPTION' => 'NOT_FOUND'], 'c' => ['I_EXCEPTION' => '']];
foreach ($pool->map('Z_RAISE', $sets, null, ['collect' => true]) as $key => $outcome) {
    echo "$key: ", $outcome instanceof Throwable ? 'raised ' . $outcome->getKey() : $outcome['E_RESULT'], "\n";
}
$stats = $pool->stats();
echo "pool: {$stats['open']} open, {$stats['calls']} calls, {$stats['failures']} failed\n";
$pool->close();
