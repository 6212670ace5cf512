<?php
// Calls per second of C concurrent PHP clients: through the gateway to S
// registered PHP server programs, or (S = 0) to the partner's built-in
// Z_RAISE. usage: gateway.php SERVERS CLIENTS CALLS_PER_CLIENT
[, $servers, $clients, $calls] = array_map('intval', $argv) + [1, 1, 1, 2000];
$port = getenv('TOLVEX_PORT');
$module = getenv('TOLVEX_MODULE');
$php = [PHP_BINARY, '-n', '-d', "extension=$module"];

function run_clients(array $php, string $mode, string $target, int $clients, int $calls): float {
    $start = sys_get_temp_dir() . '/tolvex-bench-start-' . getmypid() . '-' . mt_rand();
    $procs = [];
    for ($i = 0; $i < $clients; $i++) {
        $procs[] = proc_open([...$php, __DIR__ . '/gateway_client.php', $mode, $target, $calls, $start],
                             [1 => ['pipe', 'w']], $pipes[$i]);
    }
    while (count(glob("$start.ready.*")) < $clients) usleep(5000);
    $t = hrtime(true);
    touch($start);
    $done = 0;
    foreach ($procs as $i => $p) {
        $out = stream_get_contents($pipes[$i][1]);
        if (proc_close($p) !== 0) { fwrite(STDERR, "a client failed\n"); exit(1); }
        $done += (int) $out;
    }
    $wall = (hrtime(true) - $t) / 1e9;
    array_map('unlink', glob("$start*"));
    return $done / $wall;
}

if ($servers === 0) {
    printf("servers=0 clients=%d calls_per_s=%.0f\n", $clients, run_clients($php, 'builtin', '', $clients, $calls));
    exit(0);
}
$program = 'TVXBENCH' . getmypid();
$server_procs = [];
for ($i = 0; $i < $servers; $i++) {
    $server_procs[] = proc_open([...$php, __DIR__ . '/gateway_server.php', $program, '127.0.0.1', $port], [], $p);
}
do {
    usleep(20000);
    $c = tolvex_server_register_check($program, '127.0.0.1', $port);
} while (!is_array($c) || $c['nready'] < $servers);
$through = run_clients($php, 'gateway', $program, $clients, $calls);
tolvex_server_register_cancel($program, '127.0.0.1', $port);
foreach ($server_procs as $p) proc_close($p);
printf("servers=%d clients=%d calls_per_s=%.0f\n", $servers, $clients, $through);
