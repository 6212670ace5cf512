<?php
// A call that returns ROWS rows of LENGTH bytes (Z_GENERATE_ROWS): bytes per
// second received, and how much the process's peak memory grew for them.
// With CALLS, the call is made that many times on the connection, each into
// an empty table: bytes_per_s is the best of them (the least the machine's
// other work took from it), as the raw baseline gives its best; the peak is
// the first call's; faults_per_call is the median of the calls' page faults
// (minor: memory touched for the first time).
// usage: call_rows.php [ROWS] [LENGTH] [CALLS]
$rows = (int) ($argv[1] ?? 1000000);
$length = (int) ($argv[2] ?? 100);
$calls = max(1, (int) ($argv[3] ?? 1));
function peak_kib(): int {
    preg_match('/VmHWM:\s+(\d+)/', file_get_contents('/proc/self/status'), $m);
    return (int) $m[1];
}
$login = ['ASHOST' => '127.0.0.1', 'PORT' => getenv('TOLVEX_PORT'), 'CLIENT' => getenv('TOLVEX_CLIENT'),
          'USER' => getenv('TOLVEX_USER'), 'PASSWD' => getenv('TOLVEX_PASSWD'), 'TIMEOUT' => '300'];
// TOLVEX_TLS_CA set: the same over TLS, the partner's certificate checked.
if (getenv('TOLVEX_TLS_CA')) $login += ['TLS' => '1', 'TLS_CA' => getenv('TOLVEX_TLS_CA')];
$conn = tolvex_open($login);
$f = tolvex_function_define($conn, 'Z_GENERATE_ROWS', [
    ['name' => 'I_ROWS', 'type' => 'IMPORT', 'def' => [['abap' => 'I']]],
    ['name' => 'E_COUNT', 'type' => 'EXPORT', 'def' => [['abap' => 'I']]],
    ['name' => 'T_ROWS', 'type' => 'TABLE', 'def' => [['name' => 'LINE', 'abap' => 'C', 'len' => $length]]]]);
tolvex_table_rows($f, 'T_ROWS');
$before = peak_kib();
$rates = [];
$faults = [];
for ($i = 0; $i < $calls; $i++) {
    if ($i > 0) tolvex_table_init($f, 'T_ROWS');
    tolvex_import($f, 'I_ROWS', $rows);
    $t = hrtime(true);
    $minflt = getrusage()['ru_minflt'];
    if (tolvex_call_and_receive($f) !== 0) exit(1);
    $s = (hrtime(true) - $t) / 1e9;
    $faults[] = getrusage()['ru_minflt'] - $minflt;
    if ($i === 0) $peak = (peak_kib() - $before) * 1024;
    if (tolvex_table_rows($f, 'T_ROWS') !== $rows || rtrim(tolvex_table_read($f, 'T_ROWS', $rows)['LINE']) === '') exit(1);
    $rates[] = $rows * $length / $s;
}
$bytes = $rows * $length;
$runs = implode(',', array_map(fn ($r) => sprintf('%.0f', $r), $rates));
sort($rates);
sort($faults);
printf("rows=%d length=%d seconds=%.3f bytes_per_s=%.0f median_bytes_per_s=%.0f runs=%s peak_growth_bytes=%d peak_ratio=%.3f faults_per_call=%d\n",
       $rows, $length, $bytes / end($rates), end($rates), $rates[intdiv(count($rates), 2)], $runs, $peak, $peak / $bytes,
       $faults[intdiv(count($faults), 2)]);
