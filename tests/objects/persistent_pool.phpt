--TEST--
Tolvex\Pool::persistent: its counters go on across the requests of the process, and connections beyond tolvex.max_persistent are shown and warned of once
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';

$partner = tolvex_test_own_partner();
[, $port, $dir] = $partner;
$probe = stream_socket_server('tcp://127.0.0.1:0');
$web = explode(':', stream_socket_get_name($probe, false))[1];
fclose($probe);
// One worker process that keeps 3 connections: a pool of 5 has 2 beyond it.
$server = proc_open([PHP_BINARY, '-n', '-d', 'extension=' . tolvex_test_module(), '-d', 'tolvex.max_persistent=3',
                     '-S', "127.0.0.1:$web", __DIR__ . '/persistent_pool_app.inc'],
                    [0 => ['pipe', 'r'], 1 => ['file', "$dir/web.out", 'a'], 2 => ['file', "$dir/web.err", 'a']], $pipes);
function request(string $web, array $query): array {
    for ($i = 0; $i < 100; $i++) {
        $body = @file_get_contents("http://127.0.0.1:$web/?" . http_build_query($query));
        if ($body !== false) return json_decode($body, true) ?? ['body' => $body];
        usleep(50000);  // the web server is still starting
    }
    return ['failed' => true];
}
$logons = fn() => substr_count(file_get_contents("$dir/partner.log"), 'logged on');

foreach ([[], ['fail' => 1], [], ['plain' => 1]] as $n => $extra) {
    $r = request($web, ['port' => $port] + $extra);
    echo 'request ', $n + 1, isset($extra['plain']) ? ' (a plain pool)' : '', ': ', json_encode($r['stats']),
         ', logons so far ', $logons(), "\n";
    foreach ($r['warnings'] as $w) echo "  warning: $w\n";
}

proc_terminate($server);
proc_close($server);
tolvex_test_stop_own_partner($partner);
?>
--EXPECT--
request 1: {"open":5,"busy":0,"kept":3,"not_kept":2,"calls":5,"failures":0}, logons so far 5
  warning: Tolvex\Pool::map(): a connection of this persistent pool of 5 is not kept for later requests, since the process keeps tolvex.max_persistent (3) connections already: the pool's connections beyond the limit log on afresh in every request
request 2: {"open":5,"busy":0,"kept":3,"not_kept":2,"calls":11,"failures":1}, logons so far 7
request 3: {"open":5,"busy":0,"kept":3,"not_kept":2,"calls":16,"failures":1}, logons so far 9
request 4 (a plain pool): {"open":5,"busy":0,"kept":0,"not_kept":5,"calls":5,"failures":0}, logons so far 14
