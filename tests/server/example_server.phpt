--TEST--
examples/tables_server.php keeps serving after a call that fails, and ends when its registration is cancelled
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner();
if (!is_file(__DIR__ . '/../../examples/tables_server.php')) die('skip examples/ is not beside tests/'); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_server.inc';
$program = tolvex_test_program('EXAMPLE');
$server = tolvex_test_start_server(__DIR__ . '/../../examples/tables_server.php', $program);

function call_tables(string $program, int $factor): string {
    $conn = tolvex_test_client($program);
    $f = tolvex_function_define($conn, 'Z_SERVER_TABLES', [
        ['name' => 'I_FACTOR', 'type' => 'IMPORT', 'def' => [['abap' => 'I']]],
        ['name' => 'E_COUNT', 'type' => 'EXPORT', 'def' => [['abap' => 'I']]],
        ['name' => 'T_ITEMS', 'type' => 'TABLE', 'def' => [['name' => 'NAME', 'abap' => 'C', 'len' => 20],
                                                           ['name' => 'QTY', 'abap' => 'I']]],
        ['name' => 'T_LINES', 'type' => 'TABLE', 'def' => [['name' => 'LINE', 'abap' => 'C', 'len' => 40]]],
    ]);
    tolvex_import($f, 'I_FACTOR', $factor);
    tolvex_table_append($f, 'T_ITEMS', ['NAME' => 'bolts', 'QTY' => 10]);
    $rc = tolvex_call_and_receive($f);
    return $rc === TOLVEX_OK ? tolvex_table_read($f, 'T_LINES', 1)['LINE'] : "rc $rc";
}

echo call_tables($program, 2), "\n";
// Twice a call the server program does not serve; it registers again each time.
foreach ([1, 2] as $round) {
    $conn = tolvex_test_client($program);
    $missing = tolvex_function_define($conn, 'Z_SERVER_MISSING', []);
    var_dump(@tolvex_call_and_receive($missing) !== TOLVEX_OK);
    $c = tolvex_test_wait_counters($program, fn($c) => $c['nready'] >= 1);
    echo "ready again: ", $c['nready'], " of ", $c['ntotal'], "\n";
}
echo call_tables($program, 3), "\n";

// It ends by itself ("server program ends"), not by being terminated.
[, $err] = tolvex_test_stop_server($server);
echo $err;
?>
--EXPECTF--
bolts x 20
bool(true)
ready again: 1 of 1
bool(true)
ready again: 1 of 1
bolts x 30
registered as TVXTEST_EXAMPLE_%d_%d
Warning: tolvex_server_dispatch(): RFC function Z_SERVER_MISSING is not implemented in this server program
Warning: tolvex_server_dispatch(): RFC function Z_SERVER_MISSING is not implemented in this server program
server program ends
