--TEST--
Calls: structured parameters, tables both ways, exceptions, system failures, timeouts and a lost partner
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
$conn = tolvex_open(tolvex_test_login());

echo "-- structure\n";
$s = tolvex_function_define($conn, 'Z_ECHO_STRUCT', tolvex_def_echo_struct());
$in = ['char' => 'abc', 'INT' => 77, 'DATE' => '20260101', 'TIME' => '120000', 'FLOAT' => '1.5', 'NUM' => 12,
       'INT2' => -7, 'PACKED' => '12.34', 'RAW' => "\x01\x00\x02", 'INT1' => 255];
var_dump(tolvex_import($s, 'I_STRUCT', $in), array_keys($in)[0]);
var_dump(tolvex_call_and_receive($s));
$out = tolvex_export($s, 'E_STRUCT');
$out['RAW'] = bin2hex($out['RAW']);
echo json_encode($out), "\n";
echo tolvex_export($s, 'E_SUMMARY'), "\n";
var_dump(tolvex_import($s, 'I_STRUCT', 'scalar for a structure'));

echo "-- tables\n";
$t = tolvex_function_define($conn, 'Z_TABLE_TRANSFORM', tolvex_def_table_transform());
tolvex_import($t, 'I_FACTOR', 3);
foreach ([['bolts', 10, '0.25'], ['nuts', 4, '1.10'], ['washers', 100, '0.01']] as [$n, $q, $p]) {
    tolvex_table_append($t, 'T_ITEMS', ['NAME' => $n, 'QTY' => $q, 'PRICE' => $p]);
}
tolvex_table_append($t, 'T_LINES', ['TEXT' => 'replaced by the answer']);
var_dump(tolvex_call_and_receive($t));
echo "E_COUNT=", tolvex_export($t, 'E_COUNT'), " items=", tolvex_table_rows($t, 'T_ITEMS'), " lines=", tolvex_table_rows($t, 'T_LINES'), "\n";
for ($i = 1; $i <= 3; $i++) echo json_encode(tolvex_table_read($t, 'T_ITEMS', $i)), ' ', json_encode(tolvex_table_read($t, 'T_LINES', $i)), "\n";
// Table rows stay across calls: a second call multiplies again.
tolvex_import($t, 'I_FACTOR', 2);
tolvex_call_and_receive($t);
echo "after a second call: ", tolvex_table_read($t, 'T_ITEMS', 1)['QTY'], "\n";

echo "-- exception\n";
$r = tolvex_function_define($conn, 'Z_RAISE', tolvex_def_raise());
tolvex_import($r, 'I_EXCEPTION', 'NOT_FOUND');
var_dump(tolvex_call_and_receive($r) === TOLVEX_EXCEPTION);
var_dump(tolvex_exception($r));
var_dump(tolvex_call_and_receive($r), tolvex_export($r, 'E_RESULT'), tolvex_exception($r));

echo "-- system failure\n";
$sf = tolvex_function_define($conn, 'Z_SYSTEM_FAILURE', []);
var_dump(tolvex_call_and_receive($sf) === TOLVEX_SYS_EXCEPTION, tolvex_exception($sf));
$unknown = tolvex_function_define($conn, 'Z_NO_SUCH_MODULE', []);
var_dump(tolvex_call_and_receive($unknown));

echo "-- timeout\n";
$slow = tolvex_open(tolvex_test_login(['TIMEOUT' => '1']));
$z = tolvex_function_define($slow, 'Z_SLEEP', [tolvex_scalar('I_SECONDS', 'IMPORT', 'I'), tolvex_scalar('E_SLEPT', 'EXPORT', 'I')]);
tolvex_import($z, 'I_SECONDS', 3);
$t0 = microtime(true);
var_dump(tolvex_call_and_receive($z));
var_dump(microtime(true) - $t0 < 2.5);
// The connection is gone after the timeout: the next call fails at once.
var_dump(tolvex_call_and_receive($z));
?>
--EXPECTF--
-- structure
bool(true)
string(4) "char"
int(0)
{"CHAR":"abc","INT":"77","DATE":"20260101","TIME":"120000","FLOAT":"1.500000","NUM":"12","INT2":"-7","PACKED":"12.34","RAW":"010002","INT1":"255"}
%sabc%s77%s

Warning: tolvex_import(): CALDBG: Can't find structure item  for interface I_STRUCT, __cal_set() in %s on line %d
bool(false)
-- tables
int(0)
E_COUNT=3 items=3 lines=3
{"NAME":"bolts","QTY":"30","PRICE":"0.25"} {"LINE":"1","TEXT":"bolts x 30"}
{"NAME":"nuts","QTY":"12","PRICE":"1.10"} {"LINE":"2","TEXT":"nuts x 12"}
{"NAME":"washers","QTY":"300","PRICE":"0.01"} {"LINE":"3","TEXT":"washers x 300"}
after a second call: 60
-- exception

Warning: tolvex_call_and_receive(): RFC Error Info :
Key     : RFC_ERROR_APPLICATION_EXCEPTION
Status  : NOT_FOUND
Message : Z_RAISE raised exception NOT_FOUND: raised on request
Internal: 
 in %s on line %d
bool(true)
string(9) "NOT_FOUND"
int(0)
string(12) "NO EXCEPTION"
bool(false)
-- system failure

Warning: tolvex_call_and_receive(): RFC Error Info :
Key     : RFC_ERROR_SYSTEM_FAILURE
Status  : system failure
Message : %s
Internal: 
 in %s on line %d
bool(true)
string(14) "SYSTEM_FAILURE"

Warning: tolvex_call_and_receive(): RFC Error Info :
Key     : RFC_ERROR_SYSTEM_FAILURE
Status  : system failure
Message : Function module "Z_NO_SUCH_MODULE" not found
Internal: 
 in %s on line %d
int(3)
-- timeout

Warning: tolvex_call_and_receive(): RFC Error Info :
Key     : RFC_TIMEOUT
Status  : communication failure
Message : CALL to partner failed: timeout after 1 s
Internal: 
 in %s on line %d
int(1)
bool(true)

Warning: tolvex_call_and_receive(): RFC Error Info :
Key     : RFC_ERROR_COMMUNICATION
Status  : communication failure
Message : the connection was lost in an earlier call; open a new one
Internal: 
 in %s on line %d
int(1)
