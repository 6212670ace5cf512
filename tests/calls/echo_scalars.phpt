--TEST--
tolvex_call_and_receive: every scalar type round-trips through the partner; optional imports; resets around calls
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
$conn = tolvex_open(tolvex_test_login());
$f = tolvex_function_define($conn, 'Z_ECHO_SCALARS', tolvex_def_echo_scalars());

// type => [value sent, value read back]
$cases = [
    'CHAR' => ['  Hello ', '  Hello'], 'DATE' => ['20261222', '20261222'], 'TIME' => ['235959', '235959'],
    'NUM' => ['42', '42'], 'PACKED' => ['-12345.67', '-12345.67'], 'RAW' => ["\x00\x01\xfe\xff", "\x00\x01\xfe\xff\x00\x00\x00\x00"],
    'FLOAT' => ['3.25', '3.250000'], 'INT' => ['-2000000000', '-2000000000'], 'INT2' => ['40000', '-25536'],
    'INT1' => ['300', '44'],
];
foreach ($cases as $t => [$in, $_]) tolvex_import($f, "i_$t", $in);
var_dump(tolvex_call_and_receive($f));
foreach ($cases as $t => [$in, $want]) {
    $got = tolvex_export($f, "E_$t");
    printf("%-6s %s\n", $t, $got === $want ? 'ok' : 'GOT ' . bin2hex($got));
}
// Left out: the partner uses its default.
echo "optional left out: ", tolvex_export($f, 'E_OPTIONAL'), "\n";
var_dump(tolvex_exception($f));

// The imports were reset after the call: this call sends initial values, and
// the optional import only once it is set again.
tolvex_import($f, 'I_OPTIONAL', 'SENT');
var_dump(tolvex_call_and_receive($f));
echo "second call: CHAR='", tolvex_export($f, 'E_CHAR'), "' INT=", tolvex_export($f, 'E_INT'),
     " optional=", tolvex_export($f, 'E_OPTIONAL'), "\n";
tolvex_call_and_receive($f);
echo "third call: optional=", tolvex_export($f, 'E_OPTIONAL'), "\n";

echo "-- failures of the parameter functions\n";
var_dump(tolvex_import($f, 'E_CHAR', 'x'));
var_dump(tolvex_export($f, 'I_CHAR'));
var_dump(tolvex_import($f, 'I_CHAR', ['X' => 1]));
var_dump(tolvex_import($f, 'I_CHAR', ['' => 'empty key addresses the scalar']));
var_dump(tolvex_import($f, 'I_CHAR', [0 => 'ignored']));
var_dump(tolvex_call_and_receive($conn));
var_dump(tolvex_trfc_tid($f));
tolvex_close($conn);
// The function resource keeps the closed handle and hands it to the library.
tolvex_import($f, 'I_CHAR', 'x');
var_dump(tolvex_call_and_receive($f));
?>
--EXPECTF--
int(0)
CHAR   ok
DATE   ok
TIME   ok
NUM    ok
PACKED ok
RAW    ok
FLOAT  ok
INT    ok
INT2   ok
INT1   ok
optional left out: DEFAULT
bool(false)
int(0)
second call: CHAR='' INT=0 optional=SENT
third call: optional=DEFAULT
-- failures of the parameter functions

Warning: tolvex_import(): CALDBG: Can't find interface name E_CHAR, __cal_set() in %s on line %d
bool(false)

Warning: tolvex_export(): CALDBG: Interface I_CHAR not found, __cal_fce_getinterface() in %s on line %d
bool(false)

Warning: tolvex_import(): CALDBG: Can't find structure item X for interface I_CHAR, __cal_set() in %s on line %d
bool(false)
bool(true)
bool(true)

Warning: tolvex_call_and_receive(): Invalid resource for function module in %s on line %d
int(-1)

Warning: tolvex_trfc_tid(): Invalid resource for RFC connection in %s on line %d
bool(false)

Warning: tolvex_call_and_receive(): RFC Error Info :
Key     : RFC_INVALID_HANDLE
Status  : invalid handle
Message : RFC handle %d is not open (never opened, or closed)
Internal: 
 in %s on line %d
int(18)
