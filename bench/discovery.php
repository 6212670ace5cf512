<?php
// Discovery of a structured module (Z_ECHO_STRUCT: four round trips) against
// one small synchronous call (Z_RAISE), N of each, one after the other,
// REPEAT times. The ratio is the median of the runs' time per discovery over
// time per call. usage: discovery.php [N] [REPEAT]
$n = (int) ($argv[1] ?? 2000);
$repeat = (int) ($argv[2] ?? 3);
$login = ['ASHOST' => '127.0.0.1', 'PORT' => getenv('TOLVEX_PORT'), 'CLIENT' => getenv('TOLVEX_CLIENT'),
          'USER' => getenv('TOLVEX_USER'), 'PASSWD' => getenv('TOLVEX_PASSWD')];
$conn = tolvex_open($login);
$call = tolvex_function_define($conn, 'Z_RAISE', [
    ['name' => 'I_EXCEPTION', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 30]]],
    ['name' => 'E_RESULT', 'type' => 'EXPORT', 'def' => [['abap' => 'C', 'len' => 30]]]]);

function calls($f, int $n): float {
    $t = hrtime(true);
    for ($i = 0; $i < $n; $i++) {
        if (tolvex_call_and_receive($f) !== 0) exit(1);
    }
    return (hrtime(true) - $t) / 1e9 / $n;
}

function discoveries($conn, int $n): float {
    $t = hrtime(true);
    for ($i = 0; $i < $n; $i++) {
        $f = tolvex_function_discover($conn, 'Z_ECHO_STRUCT');
        if ($f === false) exit(1);
        tolvex_function_free($f);
    }
    return (hrtime(true) - $t) / 1e9 / $n;
}

calls($call, intdiv($n, 4));  // warm up
discoveries($conn, intdiv($n, 4));
$ratios = [];
for ($i = 0; $i < $repeat; $i++) {
    $c = calls($call, $n);
    $d = discoveries($conn, $n);
    $ratios[] = $d / $c;
}
sort($ratios);
printf("n=%d call_us=%.1f discovery_us=%.1f ratio=%.2f\n", $n, $c * 1e6, $d * 1e6, $ratios[intdiv(count($ratios), 2)]);
