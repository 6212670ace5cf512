<?php
// A server program: registers at the gateway under a program ID and serves
// two function modules written in PHP until its registration is cancelled or
// it is told to stop. A call that fails does not end it.
// tables_client.php starts it, calls it and stops it.
//
//   php -d extension=/path/to/tolvex.so examples/tables_server.php PROGRAM_ID GWHOST GWSERV

[, $program, $host, $service] = $argv + [null, 'TOLVEX_EXAMPLE', '127.0.0.1', 'gw00'];

$item = [['name' => 'NAME', 'abap' => 'C', 'len' => 20], ['name' => 'QTY', 'abap' => 'I']];
$functions = [
    // Takes a table of items and a factor; returns the items multiplied, a
    // second table of text lines and the number of items.
    'Z_SERVER_TABLES' => tolvex_function_define(0, 'Z_SERVER_TABLES', [
        ['name' => 'I_FACTOR', 'type' => 'IMPORT', 'def' => [['abap' => 'I']]],
        ['name' => 'E_COUNT', 'type' => 'EXPORT', 'def' => [['abap' => 'I']]],
        ['name' => 'T_ITEMS', 'type' => 'TABLE', 'def' => $item],
        ['name' => 'T_LINES', 'type' => 'TABLE', 'def' => [['name' => 'LINE', 'abap' => 'C', 'len' => 40]]],
    ]),
    // Raises the exception that the caller names, or answers "NO EXCEPTION".
    'Z_SERVER_RAISE' => tolvex_function_define(0, 'Z_SERVER_RAISE', [
        ['name' => 'I_EXCEPTION', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 30]]],
        ['name' => 'E_RESULT', 'type' => 'EXPORT', 'def' => [['abap' => 'C', 'len' => 30]]],
    ]),
];

function Z_SERVER_TABLES($f)
{
    $factor = (int) tolvex_server_import($f, 'I_FACTOR');
    $rows = tolvex_table_rows($f, 'T_ITEMS');
    $items = [];
    for ($i = 1; $i <= $rows; $i++) {
        $items[] = tolvex_table_read($f, 'T_ITEMS', $i);
    }
    tolvex_table_init($f, 'T_ITEMS');
    foreach ($items as $row) {
        $row['QTY'] *= $factor;
        tolvex_table_append($f, 'T_ITEMS', $row);
        tolvex_table_append($f, 'T_LINES', ['LINE' => "{$row['NAME']} x {$row['QTY']}"]);
    }
    tolvex_server_export($f, 'E_COUNT', $rows);
}

function Z_SERVER_RAISE($f)
{
    $exception = tolvex_server_import($f, 'I_EXCEPTION');
    if ($exception !== '') {
        return $exception;  // a non-empty string answers with that exception
    }
    tolvex_server_export($f, 'E_RESULT', 'NO EXCEPTION');
}

// Serving until the gateway ends the registration (tolvex_server_register_cancel,
// or the gateway stops) or the process is told to stop (SIGTERM, SIGINT).
$stop = false;
if (function_exists('pcntl_async_signals')) {
    pcntl_async_signals(true);
    pcntl_signal(SIGTERM, function () use (&$stop) { $stop = true; });
    pcntl_signal(SIGINT, function () use (&$stop) { $stop = true; });
}
$accept = ['tables_server', '-a', $program, '-g', $host, '-x', $service];
$conn = tolvex_server_accept($accept);
if ($conn === false) {
    exit(1);   // a warning has said why
}
fwrite(STDERR, "registered as $program\n");
while (!$stop) {
    $rc = tolvex_server_dispatch($conn, $functions, 1);
    if ($rc === TOLVEX_OK || $rc === TOLVEX_RETRY) {
        continue;  // one call answered, or nothing arrived within a second
    }
    if (get_resource_type($conn) === 'Unknown') {
        // One call failed (an unknown function, say: a warning has named it)
        // and the dispatch gave up that connection. Register again and go on.
        $conn = tolvex_server_accept($accept);
        if ($conn === false) {
            exit(1);
        }
        continue;
    }
    // The connection itself has ended: the registration was cancelled.
    break;
}
fwrite(STDERR, "server program ends\n");
