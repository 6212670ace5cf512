<?php
// Open, describe, fill, call (plainly, with an exception, transactionally),
// read and close, CYCLES times, sampling the process's resident memory.
// Prints one line of figures; exits 1 when the memory grew by more than
// LIMIT_KIB between the end of the warm-up (the first tenth) and the end.
// usage: soak.php CYCLES LIMIT_KIB   (login from TOLVEX_PORT, _CLIENT, _USER, _PASSWD)
[, $cycles, $limit] = $argv + [null, 10000, 1024];
$cycles = (int) $cycles;
function rss_kib(): int {
    preg_match('/VmRSS:\s+(\d+)/', file_get_contents('/proc/self/status'), $m);
    return (int) $m[1];
}
$login = ['ASHOST' => '127.0.0.1', 'PORT' => getenv('TOLVEX_PORT'), 'CLIENT' => getenv('TOLVEX_CLIENT'),
          'USER' => getenv('TOLVEX_USER'), 'PASSWD' => getenv('TOLVEX_PASSWD'), 'TIMEOUT' => '30'];
$items = [['name' => 'I_FACTOR', 'type' => 'IMPORT', 'def' => [['abap' => 'I']]],
          ['name' => 'T_ITEMS', 'type' => 'TABLE', 'def' => [['name' => 'NAME', 'abap' => 'C', 'len' => 20],
              ['name' => 'QTY', 'abap' => 'I'], ['name' => 'PRICE', 'abap' => 'P', 'len' => 8, 'dec' => 2]]],
          ['name' => 'T_LINES', 'type' => 'TABLE', 'def' => [['name' => 'LINE', 'abap' => 'N', 'len' => 6],
              ['name' => 'TEXT', 'abap' => 'C', 'len' => 42]]],
          ['name' => 'E_COUNT', 'type' => 'EXPORT', 'def' => [['abap' => 'I']]]];
$raise = [['name' => 'I_EXCEPTION', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 30]]],
          ['name' => 'E_RESULT', 'type' => 'EXPORT', 'def' => [['abap' => 'C', 'len' => 30]]]];
$samples = [];
$start = hrtime(true);
for ($i = 1; $i <= $cycles; $i++) {
    $conn = tolvex_open($login);
    if ($conn === false) exit(2);
    $f = tolvex_function_define($conn, 'Z_TABLE_TRANSFORM', $items);
    tolvex_import($f, 'I_FACTOR', 3);
    for ($r = 0; $r < 5; $r++) tolvex_table_append($f, 'T_ITEMS', ['NAME' => "item $r", 'QTY' => $r, 'PRICE' => '1.25']);
    if (tolvex_call_and_receive($f) !== 0 || (int) tolvex_export($f, 'E_COUNT') !== 5) exit(3);
    tolvex_table_read($f, 'T_LINES', 5);
    $e = tolvex_function_define($conn, 'Z_RAISE', $raise);
    tolvex_import($e, 'I_EXCEPTION', 'NOT_FOUND');
    if (@tolvex_call_and_receive($e) !== TOLVEX_EXCEPTION || tolvex_exception($e) !== 'NOT_FOUND') exit(4);
    tolvex_function_free($e);
    if ($i % 10 === 0 && tolvex_trfc_call($f, tolvex_trfc_tid($conn)) !== 0) exit(5);
    tolvex_function_free($f);
    tolvex_close($conn);
    if ($i % max(1, intdiv($cycles, 20)) === 0) $samples[] = rss_kib();
}
$seconds = (hrtime(true) - $start) / 1e9;
$warm = $samples[intdiv(count($samples), 10)] ?? rss_kib();
$growth = end($samples) - $warm;
printf("cycles=%d seconds=%.1f cycles_per_s=%.0f rss_after_warmup_kib=%d rss_end_kib=%d rss_max_kib=%d growth_kib=%d\n",
       $cycles, $seconds, $cycles / $seconds, $warm, end($samples), max($samples), $growth);
exit($growth > (int) $limit ? 1 : 0);
