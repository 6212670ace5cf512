<?php
// The object API against the procedural one, in one process, alternating
// REPEAT times; prints key=value fields with every run's ratio.
//   call: Connection::call of Z_RAISE / tolvex_import + call + export of it
//         (function defined once: the faster procedural form), and the
//         process's CPU time per call of each
//   function: a cached Connection::function() in microseconds, and beside one small call
//   request: open + one call + end with Connection::persistent / with a new Connection
//   on_call: Connection::call with an onCall() callback that keeps the figures
//         / the same call without one, on two connections, alternating
[, $calls, $repeat] = $argv + [null, 5000, 3];
$calls = (int) $calls;
$repeat = (int) $repeat;
$login = ['ASHOST' => '127.0.0.1', 'PORT' => getenv('TOLVEX_PORT'), 'CLIENT' => getenv('TOLVEX_CLIENT'),
          'USER' => getenv('TOLVEX_USER'), 'PASSWD' => getenv('TOLVEX_PASSWD')];
$def = [['name' => 'I_EXCEPTION', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 30]]],
        ['name' => 'E_RESULT', 'type' => 'EXPORT', 'def' => [['abap' => 'C', 'len' => 30]]]];

$conn = new Tolvex\Connection($login);
$plain = tolvex_open($login);
$f = tolvex_function_define($plain, 'Z_RAISE', $def);

function rate(callable $body, int $n): float {
    $t = hrtime(true);
    for ($i = 0; $i < $n; $i++) $body();
    return $n / ((hrtime(true) - $t) / 1e9);
}
$procedural = function () use ($f) {
    tolvex_import($f, 'I_EXCEPTION', '');
    if (tolvex_call_and_receive($f) !== 0 || tolvex_export($f, 'E_RESULT') !== 'NO EXCEPTION') exit(1);
};
$object = function () use ($conn) {
    if ($conn->call('Z_RAISE', ['I_EXCEPTION' => ''])['E_RESULT'] !== 'NO EXCEPTION') exit(1);
};
rate($procedural, 500);
rate($object, 500);  // warm up; the first call also discovers the interface
// One call of each kind in turn, each timed alone, so that the machine's load
// meets both alike.
$call = [];
for ($r = 0; $r < $repeat; $r++) {
    $tp = $to = 0;
    for ($i = 0; $i < $calls; $i++) {
        $t = hrtime(true);
        $procedural();
        $u = hrtime(true);
        $object();
        $tp += $u - $t;
        $to += hrtime(true) - $u;
    }
    $call[] = $tp / $to;
}
// The process's own CPU time per call (user and system), waits left out: the
// work each API does around the same round trip.
function cpu_us(callable $body, int $n): float {
    $r0 = getrusage();
    for ($i = 0; $i < $n; $i++) $body();
    $r1 = getrusage();
    $us = fn($r) => $r['ru_utime.tv_sec'] * 1e6 + $r['ru_utime.tv_usec'] + $r['ru_stime.tv_sec'] * 1e6 + $r['ru_stime.tv_usec'];
    return ($us($r1) - $us($r0)) / $n;
}
$cpu_p = cpu_us($procedural, $calls);
$cpu_o = cpu_us($object, $calls);

// A cached function(): the interface is in the process, no round trip.
$conn->function('Z_ECHO_STRUCT');
$fn = [];
for ($r = 0; $r < $repeat; $r++) {
    $n = 200000;
    $t = hrtime(true);
    for ($i = 0; $i < $n; $i++) $conn->function('Z_ECHO_STRUCT');
    $fn[] = (hrtime(true) - $t) / 1e3 / $n;
}
$call_us = 1e6 / rate($object, $calls);

// Requests: a persistent connection is taken back at the end of each one.
$request = function (bool $persistent) use ($login) {
    $c = $persistent ? Tolvex\Connection::persistent($login) : new Tolvex\Connection($login);
    $c->call('Z_RAISE', ['I_EXCEPTION' => '']);
};
$requests = max(50, intdiv($calls, 50));
$req = [];
for ($r = 0; $r < $repeat; $r++) {
    $fresh = rate(fn() => $request(false), $requests);
    $kept = rate(fn() => $request(true), $requests);
    $req[] = $kept / $fresh;
}
// onCall(): a callback that adds up what it hears, as a metrics client would.
$watched = new Tolvex\Connection($login);
$heard = ['calls' => 0, 'seconds' => 0.0, 'bytes' => 0];
$watched->onCall(function (array $c) use (&$heard) {
    $heard['calls']++;
    $heard['seconds'] += $c['seconds'];
    $heard['bytes'] += $c['bytes_sent'] + $c['bytes_received'];
});
$watch = function () use ($watched) {
    if ($watched->call('Z_RAISE', ['I_EXCEPTION' => ''])['E_RESULT'] !== 'NO EXCEPTION') exit(1);
};
rate($watch, 500);
// Each goes first every other time: the second call of a pair runs a little
// slower, whichever it is.
$on_call = [];
for ($r = 0; $r < $repeat; $r++) {
    $tw = $tp = 0;
    for ($i = 0; $i < $calls; $i++) {
        [$first, $second] = $i & 1 ? [$object, $watch] : [$watch, $object];
        $t = hrtime(true);
        $first();
        $u = hrtime(true);
        $second();
        $v = hrtime(true);
        if ($i & 1) {
            $tp += $u - $t;
            $tw += $v - $u;
        } else {
            $tw += $u - $t;
            $tp += $v - $u;
        }
    }
    $on_call[] = $tw / $tp;
}
if ($heard['calls'] !== 500 + $repeat * $calls) exit(1);
sort($on_call);
sort($call);
sort($fn);
sort($req);
$mid = intdiv($repeat, 2);
printf("cpu_procedural_us=%.1f cpu_object_us=%.1f ", $cpu_p, $cpu_o);
printf("call_ratio=%.3f call_runs=%s function_us=%.3f function_runs=%s function_of_call=%.4f call_us=%.1f " .
       "request_ratio=%.2f request_runs=%s fresh_per_s=%.0f kept_per_s=%.0f\n",
       $call[$mid], implode(',', array_map(fn($x) => sprintf('%.3f', $x), $call)), $fn[$mid],
       implode(',', array_map(fn($x) => sprintf('%.3f', $x), $fn)), $fn[$mid] / $call_us, $call_us,
       $req[$mid], implode(',', array_map(fn($x) => sprintf('%.2f', $x), $req)), $fresh, $kept);
printf("on_call_ratio=%.3f on_call_runs=%s\n", $on_call[$mid], implode(',', array_map(fn($x) => sprintf('%.3f', $x), $on_call)));
