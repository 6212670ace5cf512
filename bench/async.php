<?php
// Calls in flight against calls one after another, in one process; prints
// key=value fields with every run's ratio.
//   map, all: 16 calls of Z_RAISE on a partner 20 ms away, through Pool::map
//             and through PendingCall::all on 16 connections / one such call
//   throughput: calls per second with 16 connections kept busy / one
//               connection calling synchronously, no latency
//   cpu: the process's CPU time per call, callAsync()->wait() / call()
[, $repeat] = $argv + [null, 3];
$repeat = (int) $repeat;
$login = fn(string $port) => ['ASHOST' => '127.0.0.1', 'PORT' => $port, 'CLIENT' => getenv('TOLVEX_CLIENT'),
                             'USER' => getenv('TOLVEX_USER'), 'PASSWD' => getenv('TOLVEX_PASSWD')];
$far = $login(getenv('TOLVEX_SLOW_PORT'));
$near = $login(getenv('TOLVEX_PORT'));
$ok = ['I_EXCEPTION' => ''];
$check = function (array $r) {
    if ($r['E_RESULT'] !== 'NO EXCEPTION') exit(1);
};
$seconds = function (callable $body): float {
    $t = hrtime(true);
    $body();
    return (hrtime(true) - $t) / 1e9;
};
$median = function (array $v): float {
    sort($v);
    return $v[intdiv(count($v) - 1, 2)];
};

// Connections opened and the interface discovered before anything is timed.
$one = new Tolvex\Connection($far);
$pool = new Tolvex\Pool($far, 16);
$conns = [];
for ($i = 0; $i < 16; $i++) $conns[$i] = new Tolvex\Connection($far);
$sets = array_fill(0, 16, $ok);
$pool->map('Z_RAISE', $sets);
foreach ($conns as $c) $check($c->call('Z_RAISE', $ok));
$check($one->call('Z_RAISE', $ok));

$map = $all = [];
for ($r = 0; $r < $repeat; $r++) {
    $alone = $seconds(fn() => $check($one->call('Z_RAISE', $ok)));
    $map[] = $seconds(function () use ($pool, $sets, $check) {
        foreach ($pool->map('Z_RAISE', $sets) as $res) $check($res);
    }) / $alone;
    $all[] = $seconds(function () use ($conns, $ok, $check) {
        $pending = [];
        foreach ($conns as $i => $c) $pending[$i] = $c->callAsync('Z_RAISE', $ok);
        foreach (Tolvex\PendingCall::all($pending) as $res) $check($res);
    }) / $alone;
}

// Throughput: each connection gets its next call as soon as its answer is read.
$calls = 20000;
$sync = new Tolvex\Connection($near);
$busy = [];
for ($i = 0; $i < 16; $i++) $busy[$i] = new Tolvex\Connection($near);
foreach ($busy as $c) $check($c->call('Z_RAISE', $ok));
$check($sync->call('Z_RAISE', $ok));
$through = [];
$rate_sync = $rate_async = 0;
for ($r = 0; $r < $repeat; $r++) {
    $rate_sync = $calls / $seconds(function () use ($sync, $ok, $check, $calls) {
        for ($i = 0; $i < $calls; $i++) $check($sync->call('Z_RAISE', $ok));
    });
    $rate_async = $calls / $seconds(function () use ($busy, $ok, $check, $calls) {
        $pending = [];
        foreach ($busy as $i => $c) $pending[$i] = $c->callAsync('Z_RAISE', $ok);
        $sent = count($pending);
        while ($pending) {
            $key = Tolvex\PendingCall::any($pending);
            $check($pending[$key]->wait());
            if ($sent < $calls) {
                $pending[$key] = $busy[$key]->callAsync('Z_RAISE', $ok);
                $sent++;
            } else {
                unset($pending[$key]);
            }
        }
    });
    $through[] = $rate_async / $rate_sync;
}

// CPU time of the process per call, waits left out. The two paths take turns
// in blocks of 500 calls, so that a drift of the machine falls on both alike.
function cpu_us(callable $body, int $n): float {
    $r0 = getrusage();
    for ($i = 0; $i < $n; $i++) $body();
    $r1 = getrusage();
    $us = fn($r) => $r['ru_utime.tv_sec'] * 1e6 + $r['ru_utime.tv_usec'] + $r['ru_stime.tv_sec'] * 1e6 + $r['ru_stime.tv_usec'];
    return $us($r1) - $us($r0);
}
$cpu = [];
$cpu_sync = $cpu_async = 0;
for ($r = 0; $r < $repeat; $r++) {
    $sync_us = $async_us = 0;
    for ($block = 0; $block < 20; $block++) {
        $sync_us += cpu_us(fn() => $check($sync->call('Z_RAISE', $ok)), 500);
        $async_us += cpu_us(fn() => $check($sync->callAsync('Z_RAISE', $ok)->wait()), 500);
    }
    $cpu_sync = $sync_us / 10000;
    $cpu_async = $async_us / 10000;
    $cpu[] = $cpu_async / $cpu_sync;
}

$runs = fn(array $v) => implode(',', array_map(fn($x) => sprintf('%.2f', $x), $v));
printf("map_ratio=%.2f map_runs=%s all_ratio=%.2f all_runs=%s throughput_ratio=%.2f throughput_runs=%s " .
       "async_per_s=%.0f sync_per_s=%.0f cpu_ratio=%.2f cpu_runs=%s cpu_async_us=%.1f cpu_sync_us=%.1f\n",
       $median($map), $runs($map), $median($all), $runs($all), $median($through), $runs($through),
       $rate_async, $rate_sync, $median($cpu), $runs($cpu), $cpu_async, $cpu_sync);
