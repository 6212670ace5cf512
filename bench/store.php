<?php
// Transactional calls per second from one client through the gateway to one
// Tolvex\Server program whose handler writes a row into PostgreSQL: with its
// TIDs in the PostgreSQL store ("store") or in its own memory ("none").
// usage: store.php store|none CALLS  (PHP options for the server: TOLVEX_SERVER_INI)
require __DIR__ . '/store_client.inc';
[, $mode, $calls] = $argv + [1 => 'store', 2 => 2000];
$port = getenv('TOLVEX_PORT');
$php = [PHP_BINARY, '-n', '-d', 'extension=' . getenv('TOLVEX_MODULE'),
        ...array_filter(explode(' ', (string) getenv('TOLVEX_SERVER_INI')))];
$program = 'TVXSTORE' . getmypid();
$server = proc_open([...$php, __DIR__ . '/store_server.php', $program, '127.0.0.1', $port, $mode], [], $pipes);
do {
    usleep(20000);
    $c = tolvex_server_register_check($program, '127.0.0.1', $port);
} while (!is_array($c) || $c['nready'] < 1);

// TIDs come from the partner; both runs pay for them alike, before the clock.
[$f, $tids] = store_bench_client((string) $port, $program, (int) $calls);
$t = hrtime(true);
foreach ($tids as $i => $tid) {
    tolvex_import($f, 'I_KEY', "B$i");
    tolvex_import($f, 'I_TEXT', 'bench');
    if (tolvex_trfc_call($f, $tid) !== 0) { fwrite(STDERR, "call $i failed: " . tolvex_error() . "\n"); exit(1); }
}
$seconds = (hrtime(true) - $t) / 1e9;
tolvex_server_register_cancel($program, '127.0.0.1', $port);
proc_close($server);
printf("mode=%s calls=%d seconds=%.3f calls_per_s=%.0f\n", $mode, $calls, $seconds, $calls / $seconds);
