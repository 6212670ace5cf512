<?php
// Round trips per second of a small synchronous call (Z_RAISE answering "NO
// EXCEPTION"). Prints the calls per second and the bytes one call puts on
// the wire each way, so that the raw baseline can send the same bytes.
// With SLICES, the calls run in that many equal runs and calls_per_s is the
// best run's rate (the least the machine's other work took from it), as the
// raw baseline gives its best.
$calls = (int) ($argv[1] ?? 20000);
$slices = max(1, (int) ($argv[2] ?? 1));
$login = ['ASHOST' => '127.0.0.1', 'PORT' => getenv('TOLVEX_PORT'), 'CLIENT' => getenv('TOLVEX_CLIENT'),
          'USER' => getenv('TOLVEX_USER'), 'PASSWD' => getenv('TOLVEX_PASSWD')];
// TOLVEX_TLS_CA set: the same over TLS, the partner's certificate checked.
if (getenv('TOLVEX_TLS_CA')) $login += ['TLS' => '1', 'TLS_CA' => getenv('TOLVEX_TLS_CA')];
$conn = tolvex_open($login);
$f = tolvex_function_define($conn, 'Z_RAISE', [
    ['name' => 'I_EXCEPTION', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 30]]],
    ['name' => 'E_RESULT', 'type' => 'EXPORT', 'def' => [['abap' => 'C', 'len' => 30]]]]);

// One traced call tells the frame sizes.
$dir = sys_get_temp_dir() . '/tolvex-bench-' . getmypid();
@mkdir($dir);
putenv("RFC_TRACE_DIR=$dir");
tolvex_set_trace($conn, true);
tolvex_call_and_receive($f);
tolvex_set_trace($conn, false);
$trace = implode('', array_map('file_get_contents', glob("$dir/*.trc")));
array_map('unlink', glob("$dir/*"));
rmdir($dir);
preg_match('/send CALL \((\d+) bytes\)/', $trace, $out);
preg_match('/received CALL-REPLY \((\d+) bytes\)/', $trace, $back);

for ($i = 0; $i < 1000; $i++) tolvex_call_and_receive($f);  // warm up
$rates = [];
for ($done = 0, $slice = max(1, intdiv($calls, $slices)); $done < $calls; $done += $slice) {
    $n = min($slice, $calls - $done);
    $t = hrtime(true);
    for ($i = 0; $i < $n; $i++) {
        if (tolvex_call_and_receive($f) !== 0) exit(1);
    }
    $rates[] = $n / ((hrtime(true) - $t) / 1e9);
}
sort($rates);
// Frames carry a 12-byte header before their payload.
printf("calls=%d calls_per_s=%.0f median_calls_per_s=%.0f bytes_out=%d bytes_back=%d\n", $calls, end($rates),
       $rates[intdiv(count($rates), 2)], $out[1] + 12, $back[1] + 12);
