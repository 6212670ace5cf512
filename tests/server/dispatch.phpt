--TEST--
tolvex_server_dispatch: a PHP server program serves calls through the gateway; every outcome of a dispatch
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
require __DIR__ . '/../tolvex_server.inc';
$program = tolvex_test_program('DISPATCH');
$server = tolvex_test_start_server(__DIR__ . '/dispatch_server.inc', $program, ['once']);
// The server's first dispatch waits one second for nothing: RETRY.
usleep(1500000);
$conn = tolvex_test_client($program);

echo "-- every scalar type both ways, the empty-string result\n";
$f = tolvex_function_define($conn, 'Z_ECHO_SCALARS', tolvex_def_echo_scalars());
$values = ['CHAR' => 'Hello', 'DATE' => '20261222', 'TIME' => '101112', 'NUM' => '123', 'PACKED' => '-1.25',
           'RAW' => "\x00\xff\x10\x00\x00\x00\x00\x01", 'FLOAT' => '6.500000', 'INT' => '-5', 'INT2' => '-300', 'INT1' => '200'];
foreach ($values as $t => $v) tolvex_import($f, "I_$t", $v);
var_dump(tolvex_call_and_receive($f));
foreach ($values as $t => $v) {
    $got = tolvex_export($f, "E_$t");
    echo $t, ' ', $got === $v ? 'ok' : 'GOT ' . bin2hex($got), "\n";
}
echo "optional: ", tolvex_export($f, 'E_OPTIONAL'), "\n";

echo "-- tables both ways\n";
$t = tolvex_function_define($conn, 'Z_TABLE_TRANSFORM', tolvex_def_table_transform());
tolvex_import($t, 'I_FACTOR', 5);
tolvex_table_append($t, 'T_ITEMS', ['NAME' => 'gear', 'QTY' => 2, 'PRICE' => '9.99']);
tolvex_table_append($t, 'T_ITEMS', ['NAME' => 'axle', 'QTY' => 3, 'PRICE' => '1.50']);
var_dump(tolvex_call_and_receive($t));
echo tolvex_export($t, 'E_COUNT'), ' ', json_encode(tolvex_table_read($t, 'T_ITEMS', 2)), ' ',
     json_encode(tolvex_table_read($t, 'T_LINES', 2)), "\n";

echo "-- exception, with the tables\n";
$r = tolvex_function_define($conn, 'Z_RAISE', tolvex_def_raise());
tolvex_import($r, 'I_EXCEPTION', 'OUT_OF_STOCK');
var_dump(@tolvex_call_and_receive($r), tolvex_exception($r));
var_dump(tolvex_call_and_receive($r), tolvex_export($r, 'E_RESULT'));

echo "-- a function that frees its own resource\n";
$free = tolvex_function_define($conn, 'Z_FREES_ITSELF', tolvex_def_raise());
var_dump(@tolvex_call_and_receive($free), tolvex_exception($free));

echo "-- failures abort the call and the server's connection\n";
foreach (['Z_NOT_IN_MAP', 'Z_LOWER', 'Z_NO_PHP_FUNCTION', '123'] as $name) {
    $c = tolvex_test_client($program);
    $x = tolvex_function_define($c, $name, []);
    var_dump(@tolvex_call_and_receive($x));
    preg_match('/Message : (.*)/', error_get_last()['message'], $m);
    echo $m[1], "\n";
    tolvex_test_wait_counters($program, fn($c) => $c['nready'] >= 1);  // the server accepts a new connection
}

echo "-- the server program's side\n";
[$events, $err] = tolvex_test_stop_server($server);
echo $events, $err;
?>
--EXPECT--
-- every scalar type both ways, the empty-string result
int(0)
CHAR ok
DATE ok
TIME ok
NUM ok
PACKED ok
RAW ok
FLOAT ok
INT ok
INT2 ok
INT1 ok
optional: BLANK
-- tables both ways
int(0)
2 {"NAME":"axle","QTY":"15","PRICE":"1.50"} {"LINE":"2","TEXT":"axle x 15"}
-- exception, with the tables
int(2)
string(12) "OUT_OF_STOCK"
int(0)
string(12) "NO EXCEPTION"
-- a function that frees its own resource
int(2)
string(12) "FREED_MYSELF"
-- failures abort the call and the server's connection
int(3)
RFC function Z_NOT_IN_MAP is not implemented in this server program
int(3)
RFC function Z_LOWER is not implemented in this server program
int(3)
PHP function Z_NO_PHP_FUNCTION can't be called
int(3)
PHP function 123 can't be called
-- the server program's side
wait: 7
dispatch: 0
dispatch: 0
dispatch: 0
dispatch: 0
dispatch: 0
dispatch: -1
after failure: -1 tolvex_server_dispatch(): Invalid resource for RFC connection
dispatch: -1
after failure: -1 tolvex_server_dispatch(): Invalid resource for RFC connection
dispatch: -1
after failure: -1 tolvex_server_dispatch(): Invalid resource for RFC connection
dispatch: -1
after failure: -1 tolvex_server_dispatch(): Invalid resource for RFC connection
dispatch: 6
Warning: tolvex_server_dispatch(): RFC function Z_NOT_IN_MAP is not implemented in this server program
Warning: tolvex_server_dispatch(): RFC function Z_LOWER is not implemented in this server program
Warning: tolvex_server_dispatch(): PHP function Z_NO_PHP_FUNCTION can't be called
Warning: tolvex_server_dispatch(): PHP function 123 can't be called
