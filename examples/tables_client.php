<?php
// Calls the PHP server program of tables_server.php through the gateway:
// starts it, waits until it is registered, calls both of its function
// modules and one it does not have, then cancels its registration, which
// ends it.

$host = getenv('TOLVEX_ASHOST') ?: '127.0.0.1';
$service = getenv('TOLVEX_PORT') ?: 'gw00';
$program = 'TOLVEX_EXAMPLE_' . getmypid();

$server = proc_open([PHP_BINARY, '-n', '-d', 'extension=' . getenv('TOLVEX_MODULE'), __DIR__ . '/tables_server.php',
                     $program, $host, $service], [STDIN, STDOUT, STDERR], $pipes);
for ($i = 0; $i < 100; $i++) {
    $counters = tolvex_server_register_check($program, $host, $service);
    if (is_array($counters) && $counters['nready'] > 0) break;
    usleep(50000);
}
echo "registrations: ", json_encode($counters), "\n";

$conn = tolvex_open(['GWHOST' => $host, 'GWSERV' => $service, 'TPNAME' => $program]);

$f = tolvex_function_define($conn, 'Z_SERVER_TABLES', [
    ['name' => 'I_FACTOR', 'type' => 'IMPORT', 'def' => [['abap' => 'I']]],
    ['name' => 'E_COUNT', 'type' => 'EXPORT', 'def' => [['abap' => 'I']]],
    ['name' => 'T_ITEMS', 'type' => 'TABLE', 'def' => [['name' => 'NAME', 'abap' => 'C', 'len' => 20],
                                                       ['name' => 'QTY', 'abap' => 'I']]],
    ['name' => 'T_LINES', 'type' => 'TABLE', 'def' => [['name' => 'LINE', 'abap' => 'C', 'len' => 40]]],
]);
tolvex_import($f, 'I_FACTOR', 3);
tolvex_table_append($f, 'T_ITEMS', ['NAME' => 'bolts', 'QTY' => 10]);
tolvex_table_append($f, 'T_ITEMS', ['NAME' => 'nuts', 'QTY' => 4]);
if (tolvex_call_and_receive($f) === TOLVEX_OK) {
    echo "E_COUNT = ", tolvex_export($f, 'E_COUNT'), "\n";
    for ($i = 1; $i <= tolvex_table_rows($f, 'T_LINES'); $i++) {
        echo "  ", tolvex_table_read($f, 'T_LINES', $i)['LINE'], "\n";
    }
}

$r = tolvex_function_define($conn, 'Z_SERVER_RAISE', [
    ['name' => 'I_EXCEPTION', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 30]]],
    ['name' => 'E_RESULT', 'type' => 'EXPORT', 'def' => [['abap' => 'C', 'len' => 30]]],
]);
tolvex_import($r, 'I_EXCEPTION', 'OUT_OF_STOCK');
if (@tolvex_call_and_receive($r) === TOLVEX_EXCEPTION) {
    echo "Z_SERVER_RAISE raised ", tolvex_exception($r), "\n";
}

// A function module the server does not have: that one call fails, and the
// server program registers again and serves the next.
$missing = tolvex_function_define($conn, 'Z_SERVER_MISSING', []);
$rc = @tolvex_call_and_receive($missing);
echo "Z_SERVER_MISSING: ", $rc === TOLVEX_OK ? "answered" : "failed, as expected", "\n";
for ($i = 0; $i < 100 && (tolvex_server_register_check($program, $host, $service)['nready'] ?? 0) < 1; $i++) {
    usleep(50000);
}
$again = tolvex_open(['GWHOST' => $host, 'GWSERV' => $service, 'TPNAME' => $program]);
$r = tolvex_function_define($again, 'Z_SERVER_RAISE', [
    ['name' => 'I_EXCEPTION', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 30]]],
    ['name' => 'E_RESULT', 'type' => 'EXPORT', 'def' => [['abap' => 'C', 'len' => 30]]],
]);
if (tolvex_call_and_receive($r) === TOLVEX_OK) {
    echo "then Z_SERVER_RAISE answered ", tolvex_export($r, 'E_RESULT'), "\n";
}

tolvex_close($conn);
tolvex_close($again);
$cancel = tolvex_server_register_cancel($program, $host, $service);
echo "cancelled: ", json_encode($cancel), "\n";
proc_close($server);
