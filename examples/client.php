<?php
// A client script to start from: describe a function module, fill its
// imports and tables, call it, read exports and tables, handle an exception,
// and send a transactional call under a TID.
//
//   php -d extension=/path/to/tolvex.so examples/client.php
// with the login in the environment (login.inc).

require __DIR__ . '/login.inc';
$login = example_login();
$conn = tolvex_open($login) or exit(1);

// The interface of Z_TABLE_TRANSFORM: a scalar import, a table of items that
// comes back changed, a second table that the module fills, a scalar export.
$transform = tolvex_function_define($conn, 'Z_TABLE_TRANSFORM', [
    ['name' => 'I_FACTOR', 'type' => 'IMPORT', 'def' => [['abap' => 'I']]],
    ['name' => 'T_ITEMS', 'type' => 'TABLE', 'def' => [
        ['name' => 'NAME', 'abap' => 'C', 'len' => 20],
        ['name' => 'QTY', 'abap' => 'I'],
        ['name' => 'PRICE', 'abap' => 'P', 'len' => 7, 'dec' => 2]]],
    ['name' => 'T_LINES', 'type' => 'TABLE', 'def' => [
        ['name' => 'LINE', 'abap' => 'N', 'len' => 6],
        ['name' => 'TEXT', 'abap' => 'C', 'len' => 40]]],
    ['name' => 'E_COUNT', 'type' => 'EXPORT', 'def' => [['abap' => 'I']]],
]);
tolvex_import($transform, 'I_FACTOR', 12);
tolvex_table_append($transform, 'T_ITEMS', ['NAME' => 'screws', 'QTY' => 5, 'PRICE' => '0.04']);
tolvex_table_append($transform, 'T_ITEMS', ['NAME' => 'hinges', 'QTY' => 2, 'PRICE' => '3.50']);

if (tolvex_call_and_receive($transform) !== TOLVEX_OK) {
    exit(1);  // the warning holds the library's error text; tolvex_error() gives it too
}
echo "Z_TABLE_TRANSFORM counted ", tolvex_export($transform, 'E_COUNT'), " items:\n";
for ($i = 1; $i <= tolvex_table_rows($transform, 'T_ITEMS'); $i++) {
    $item = tolvex_table_read($transform, 'T_ITEMS', $i);
    printf("  %-10s %5d at %s\n", $item['NAME'], $item['QTY'], $item['PRICE']);
}
for ($i = 1; $i <= tolvex_table_rows($transform, 'T_LINES'); $i++) {
    echo "  line ", implode(': ', tolvex_table_read($transform, 'T_LINES', $i)), "\n";
}

// A structured import goes in as an array keyed by field name.
$struct = tolvex_function_define($conn, 'Z_ECHO_STRUCT', [
    ['name' => 'I_STRUCT', 'type' => 'IMPORT', 'def' => $fields = [
        ['name' => 'CHAR', 'abap' => 'C', 'len' => 3], ['name' => 'INT', 'abap' => 'I'],
        ['name' => 'DATE', 'abap' => 'D'], ['name' => 'TIME', 'abap' => 'T'], ['name' => 'FLOAT', 'abap' => 'F'],
        ['name' => 'NUM', 'abap' => 'N', 'len' => 5], ['name' => 'INT2', 'abap' => 's'],
        ['name' => 'PACKED', 'abap' => 'P', 'len' => 5, 'dec' => 2], ['name' => 'RAW', 'abap' => 'X', 'len' => 3],
        ['name' => 'INT1', 'abap' => 'b']]],
    ['name' => 'E_STRUCT', 'type' => 'EXPORT', 'def' => $fields],
    ['name' => 'E_SUMMARY', 'type' => 'EXPORT', 'def' => [['abap' => 'C', 'len' => 80]]],
]);
tolvex_import($struct, 'I_STRUCT', ['CHAR' => 'abc', 'INT' => 42, 'DATE' => date('Ymd'), 'PACKED' => '9.99']);
tolvex_call_and_receive($struct);
echo "Z_ECHO_STRUCT: ", tolvex_export($struct, 'E_SUMMARY'), "\n";

// A remote exception: the call returns TOLVEX_EXCEPTION and names it.
$raise = tolvex_function_define($conn, 'Z_RAISE', [
    ['name' => 'I_EXCEPTION', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 30]]],
    ['name' => 'E_RESULT', 'type' => 'EXPORT', 'def' => [['abap' => 'C', 'len' => 30]]],
]);
tolvex_import($raise, 'I_EXCEPTION', 'NOT_FOUND');
if (@tolvex_call_and_receive($raise) === TOLVEX_EXCEPTION) {
    echo "Z_RAISE raised ", tolvex_exception($raise), "\n";
}

// A transactional call under a TID. Sent again with the same TID, it is
// answered as done and not run again, confirmed or not, for as long as the
// partner keeps executed TIDs (its --tid-retention, 7 days by default). Each
// new call takes a new TID.
$log = tolvex_function_define($conn, 'Z_TRFC_LOG', [
    ['name' => 'I_KEY', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 20]]],
    ['name' => 'I_TEXT', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 40]]],
    ['name' => 'T_LINES', 'type' => 'TABLE', 'def' => [
        ['name' => 'LINE', 'abap' => 'N', 'len' => 6], ['name' => 'TEXT', 'abap' => 'C', 'len' => 40]]],
]);
$tid = tolvex_trfc_tid($conn);
tolvex_import($log, 'I_KEY', 'EXAMPLE');
tolvex_import($log, 'I_TEXT', 'sent by examples/client.php');
tolvex_table_append($log, 'T_LINES', ['LINE' => 1, 'TEXT' => 'first line']);
echo "transactional call under TID $tid: ", tolvex_trfc_call($log, $tid) === TOLVEX_OK ? "done" : "failed", "\n";

tolvex_close($conn);
