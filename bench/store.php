<?php
// Transactional calls per second from one client through the gateway to a
// Tolvex\Server program whose handler writes a row into PostgreSQL: with its
// TIDs in the PostgreSQL store ("store") against in its own memory ("none").
// Both programs run at once and the client sends them blocks of calls in
// turn, so that both see the same moments of a busy machine.
// usage: store.php CALLS [BLOCK]  (PHP options for the servers: TOLVEX_SERVER_INI)
require __DIR__ . '/store_client.inc';
[, $calls, $block] = $argv + [1 => 2000, 2 => 50];
$calls = (int) $calls;
$block = max(1, (int) $block);
$port = getenv('TOLVEX_PORT');
$php = [PHP_BINARY, '-n', '-d', 'extension=' . getenv('TOLVEX_MODULE'),
        ...array_filter(explode(' ', (string) getenv('TOLVEX_SERVER_INI')))];
$modes = ['none', 'store'];
$runs = [];
foreach ($modes as $mode) {
    $program = 'TVXSTORE' . getmypid() . strtoupper($mode[0]);
    $server = proc_open([...$php, __DIR__ . '/store_server.php', $program, '127.0.0.1', $port, $mode], [], $pipes);
    do {
        usleep(20000);
        $c = tolvex_server_register_check($program, '127.0.0.1', $port);
    } while (!is_array($c) || $c['nready'] < 1);
    // TIDs come from the partner; both modes pay for them alike, before the clock.
    [$f, $tids] = store_bench_client((string) $port, $program, $calls);
    $runs[$mode] = ['program' => $program, 'server' => $server, 'f' => $f, 'tids' => $tids, 'ns' => 0];
}
for ($at = 0; $at < $calls; $at += $block) {
    foreach ($modes as $mode) {
        $r = &$runs[$mode];
        $t = hrtime(true);
        for ($i = $at; $i < min($at + $block, $calls); $i++) {
            tolvex_import($r['f'], 'I_KEY', "B$i");
            tolvex_import($r['f'], 'I_TEXT', 'bench');
            if (tolvex_trfc_call($r['f'], $r['tids'][$i]) !== 0) {
                fwrite(STDERR, "$mode call $i failed: " . tolvex_error() . "\n");
                exit(1);
            }
        }
        $r['ns'] += hrtime(true) - $t;
        unset($r);
    }
}
$out = [];
foreach ($runs as $mode => $r) {
    tolvex_server_register_cancel($r['program'], '127.0.0.1', $port);
    proc_close($r['server']);
    $out[] = sprintf('%s_calls_per_s=%.0f', $mode, $calls / ($r['ns'] / 1e9));
}
printf("calls=%d block=%d %s ratio=%.2f\n", $calls, $block, implode(' ', $out), $runs['none']['ns'] / $runs['store']['ns']);
