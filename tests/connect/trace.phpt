--TEST--
tolvex_set_trace: a trace file per connection, on and off, with and without a connection; no password in it
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
$dir = tolvex_test_trace_dir();
$login = tolvex_test_login();

// Without a connection: the library-wide switch; no warning, NULL.
var_dump(tolvex_set_trace(0, true));
$conn = tolvex_open($login);
echo "attribute trace while on: '", tolvex_attributes($conn)['trace'], "'\n";
var_dump(tolvex_set_trace('no resource', 0));
echo "after off: '", tolvex_attributes($conn)['trace'], "'\n";

// With a connection: its own file.
var_dump(tolvex_set_trace($conn, 1));
echo "on again: '", tolvex_attributes($conn)['trace'], "'\n";
tolvex_set_code_page($conn, '4110');
tolvex_set_trace($conn, false);
tolvex_close($conn);

// TRACE=1 in the login traces a connection from its open on.
$conn2 = tolvex_open($login + ['TRACE' => '1']);
echo "TRACE=1: '", tolvex_attributes($conn2)['trace'], "'\n";
tolvex_close($conn2);

$files = glob("$dir/*.trc");
echo count($files), " trace files\n";
$all = '';
foreach ($files as $f) {
    $all .= file_get_contents($f);
}
var_dump(strpos($all, getenv('TOLVEX_PASSWD')) === false);
var_dump(strpos($all, 'PASSWD=********') !== false);
var_dump(strpos($all, 'RfcSetCodePage 4110') !== false);
var_dump(strpos($all, 'trace off') !== false);
?>
--EXPECT--
NULL
attribute trace while on: 'X'
NULL
after off: ' '
NULL
on again: 'X'
TRACE=1: 'X'
3 trace files
bool(true)
bool(true)
bool(true)
bool(true)
