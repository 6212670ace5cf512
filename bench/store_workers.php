<?php
// Transactional calls per second from CLIENTS client processes at once
// through the gateway to a Tolvex\Server program run by tolvex-serve with
// WORKERS worker processes, its TIDs in the PostgreSQL store (store_server.php).
// usage: store_workers.php WORKERS CLIENTS CALLS_PER_CLIENT
//        (TOLVEX_SERVE: the supervisor; TOLVEX_SERVER_INI: PHP options for the workers)
require __DIR__ . '/store_client.inc';
$port = getenv('TOLVEX_PORT');
$php = [PHP_BINARY, '-n', '-d', 'extension=' . getenv('TOLVEX_MODULE')];

if (($argv[1] ?? '') === 'client') {
    // One client: its TIDs from the partner first; it says so, and its calls
    // start at the moment it is given then.
    [, , $program, $calls] = $argv;
    [$f, $tids] = store_bench_client((string) $port, $program, (int) $calls);
    echo "ready\n";
    $at = (float) fgets(STDIN);
    if ($at > microtime(true)) time_sleep_until($at);
    foreach ($tids as $i => $tid) {
        tolvex_import($f, 'I_KEY', getmypid() . "-$i");
        tolvex_import($f, 'I_TEXT', 'bench');
        if (tolvex_trfc_call($f, $tid) !== 0) { fwrite(STDERR, "call $i failed: " . tolvex_error() . "\n"); exit(1); }
    }
    echo microtime(true), "\n";
    exit(0);
}

[, $workers, $clients, $calls] = $argv + [1 => 8, 2 => 8, 3 => 250];
$program = 'TVXWORK' . getmypid();
$ini = array_filter(explode(' ', (string) getenv('TOLVEX_SERVER_INI')));
$serve = proc_open([getenv('TOLVEX_SERVE'), '--workers', $workers, '--', ...$php, ...$ini, __DIR__ . '/store_server.php',
                    $program, '127.0.0.1', $port, 'store'], [1 => ['file', '/dev/null', 'w'], 2 => ['file', '/dev/null', 'w']], $pipes);
do {
    usleep(20000);
    $c = tolvex_server_register_check($program, '127.0.0.1', $port);
} while (!is_array($c) || $c['nready'] < (int) $workers);

$procs = [];
for ($i = 0; $i < (int) $clients; $i++) {
    $proc = proc_open([...$php, __FILE__, 'client', $program, $calls], [0 => ['pipe', 'r'], 1 => ['pipe', 'w'], 2 => STDERR], $p);
    $procs[] = [$proc, $p[1], $p[0]];
}
// Every client has its TIDs: they all start together.
foreach ($procs as [$proc, $out]) if (trim((string) fgets($out)) !== 'ready') exit(1);
$at = microtime(true) + 0.05;
foreach ($procs as [$proc, $out, $in]) fwrite($in, sprintf("%.6f\n", $at));
$end = 0;
foreach ($procs as [$proc, $out, $in]) {
    fclose($in);
    $line = trim(stream_get_contents($out));
    if (proc_close($proc) !== 0 || $line === '') exit(1);
    $end = max($end, (float) $line);
}
$seconds = $end - $at;
proc_terminate($serve, 15);
proc_close($serve);
$total = (int) $clients * (int) $calls;
printf("workers=%d clients=%d calls=%d seconds=%.3f calls_per_s=%.0f\n", $workers, $clients, $total, $seconds,
       $total / $seconds);
