<?php
// One client of the gateway benchmark: connects (through the gateway to a
// program, or to the partner's own module), waits for the start file, makes
// CALLS calls, prints its call count and seconds.
[, $mode, $target, $calls, $start] = $argv;
$host = '127.0.0.1';
$port = getenv('TOLVEX_PORT');
$login = $mode === 'gateway'
    ? ['GWHOST' => $host, 'GWSERV' => $port, 'TPNAME' => $target]
    : ['ASHOST' => $host, 'PORT' => $port, 'CLIENT' => getenv('TOLVEX_CLIENT'), 'USER' => getenv('TOLVEX_USER'),
       'PASSWD' => getenv('TOLVEX_PASSWD')];
$conn = tolvex_open($login) or exit(1);
$f = tolvex_function_define($conn, 'Z_RAISE', [
    ['name' => 'I_EXCEPTION', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 30]]],
    ['name' => 'E_RESULT', 'type' => 'EXPORT', 'def' => [['abap' => 'C', 'len' => 30]]]]);
touch("$start.ready." . getmypid());
while (!file_exists($start)) usleep(1000);
$t = hrtime(true);
for ($i = 0; $i < (int) $calls; $i++) {
    if (tolvex_call_and_receive($f) !== 0) exit(1);
}
printf("%d %.6f\n", $calls, (hrtime(true) - $t) / 1e9);
