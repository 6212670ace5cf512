--TEST--
A connection or function resource passed straight from the call that made it works like one held in a variable
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
$login = tolvex_test_login();
$def = tolvex_def_echo_scalars();

echo "-- connection temporaries\n";
// The function resource copies the handle before the temporary connection is
// released, so it is made, and it names the partner's connection.
$f = tolvex_function_define(tolvex_open($login), 'Z_ECHO_SCALARS', $def);
var_dump(get_resource_type($f), count(tolvex_function_interface($f)));
var_dump(count(tolvex_attributes(tolvex_open($login))));
var_dump(get_resource_type(tolvex_function_discover(tolvex_open($login), 'Z_ECHO_STRUCT')));

echo "-- function temporaries\n";
var_dump(tolvex_function_name(tolvex_function_define(0, 'Z_TEMP', $def)));
var_dump(count(tolvex_function_interface(tolvex_function_define(0, 'Z_TEMP', $def))));
var_dump(tolvex_import(tolvex_function_define(0, 'Z_TEMP', $def), 'I_CHAR', 'x'));
var_dump(tolvex_table_rows(tolvex_function_define(0, 'Z_TEMP', tolvex_def_table_transform()), 'T_ITEMS'));

echo "-- a temporary connection lives as long as the function made from it\n";
var_dump(tolvex_call_and_receive(tolvex_function_define(tolvex_open($login), 'RFC_PING', [])));
$f = tolvex_function_define(tolvex_open($login), 'Z_ECHO_SCALARS', $def);
tolvex_import($f, 'I_CHAR', 'temporary');
var_dump(tolvex_call_and_receive($f), tolvex_export($f, 'E_CHAR'));
$g = tolvex_function_discover(tolvex_open($login), 'Z_ECHO_STRUCT');
var_dump(tolvex_call_and_receive($g));
echo "-- its last function freed, the connection is closed\n";
$before = count(get_resources('tolvex handle'));
unset($f);
var_dump(count(get_resources('tolvex handle')) - $before);

echo "-- tolvex_close still closes a connection that functions hold\n";
$conn = tolvex_open($login);
$f = tolvex_function_define($conn, 'Z_ECHO_SCALARS', $def);
tolvex_import($f, 'I_CHAR', 'held');
var_dump(tolvex_call_and_receive($f), tolvex_export($f, 'E_CHAR'));
var_dump(tolvex_close($conn));
var_dump(tolvex_call_and_receive($f));
?>
--EXPECTF--
-- connection temporaries
string(22) "tolvex function module"
int(22)
int(19)
string(22) "tolvex function module"
-- function temporaries
string(6) "Z_TEMP"
int(22)
bool(true)
int(0)
-- a temporary connection lives as long as the function made from it
int(0)
int(0)
string(9) "temporary"
int(0)
-- its last function freed, the connection is closed
int(-1)
-- tolvex_close still closes a connection that functions hold
int(0)
string(4) "held"
bool(true)

Warning: tolvex_call_and_receive(): %AMessage : RFC handle %d is not open (never opened, or closed)%A
int(%d)
