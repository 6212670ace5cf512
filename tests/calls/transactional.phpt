--TEST--
Transactional calls: TIDs, exactly once when a TID is sent twice (confirmed or not), a failing call, a failing confirmation
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
$conn = tolvex_open(tolvex_test_login());
$key = 'K' . getmypid() . mt_rand();

$tid = tolvex_trfc_tid($conn);
var_dump(preg_match('/^[0-9A-F]{24}$/', $tid) === 1, $tid !== tolvex_trfc_tid($conn));

$f = tolvex_function_define($conn, 'Z_TRFC_LOG', tolvex_def_trfc_log());
tolvex_import($f, 'I_KEY', $key);
tolvex_import($f, 'I_TEXT', 'first');
tolvex_table_append($f, 'T_LINES', ['LINE' => 1, 'TEXT' => 'a line']);
var_dump(tolvex_trfc_call($f, $tid));
echo "executions: ", tolvex_trfc_count($conn, $key), "\n";

// A confirmed TID stays done: sent again, it is not executed again.
tolvex_import($f, 'I_KEY', $key);
var_dump(tolvex_trfc_call($f, $tid));
echo "executions after a confirmed TID is sent again: ", tolvex_trfc_count($conn, $key), "\n";

// The call is executed but its confirmation is lost with the connection:
// the library's code, with a warning whose text is empty. Sent again on
// another connection, the TID is not executed a second time.
$lost = tolvex_open(tolvex_test_login());
$h = tolvex_function_define($lost, 'Z_TRFC_LOG', tolvex_def_trfc_log());
$tid3 = tolvex_trfc_tid($lost);
tolvex_import($h, 'I_KEY', $key);
tolvex_import($h, 'I_FAIL', 'C');
var_dump(tolvex_trfc_call($h, $tid3));
echo "executions: ", tolvex_trfc_count($conn, $key), "\n";
$other = tolvex_open(tolvex_test_login());
$g = tolvex_function_define($other, 'Z_TRFC_LOG', tolvex_def_trfc_log());
tolvex_import($g, 'I_KEY', $key);
var_dump(tolvex_trfc_call($g, $tid3));
echo "executions after the resend: ", tolvex_trfc_count($conn, $key), "\n";

// A failing transactional call leaves its TID open: a retry runs it.
$tid2 = tolvex_trfc_tid($conn);
tolvex_import($f, 'I_KEY', $key);
tolvex_import($f, 'I_FAIL', 'X');
var_dump(tolvex_trfc_call($f, $tid2) === TOLVEX_SYS_EXCEPTION);
echo "executions after the failure: ", tolvex_trfc_count($conn, $key), "\n";
tolvex_import($f, 'I_KEY', $key);
var_dump(tolvex_trfc_call($f, $tid2));
echo "executions after the retry: ", tolvex_trfc_count($conn, $key), "\n";

// Exports are not received by a transactional call: they hold initial values.
$e = tolvex_function_define($conn, 'Z_TRFC_LOG', array_merge(tolvex_def_trfc_log(), [tolvex_scalar('E_X', 'EXPORT', 'C', 4)]));
var_dump(tolvex_export($e, 'E_X'));

// An integer TID is taken as its decimal text.
tolvex_import($f, 'I_KEY', $key);
var_dump(tolvex_trfc_call($f, 123456));
echo "executions after TID 123456: ", tolvex_trfc_count($conn, $key), "\n";
var_dump(tolvex_trfc_call(42, $tid));
tolvex_close($conn);
var_dump(tolvex_trfc_call($f, tolvex_trfc_tid($other)));
?>
--EXPECTF--
bool(true)
bool(true)
int(0)
executions: 1
int(0)
executions after a confirmed TID is sent again: 1

Warning: tolvex_trfc_call():  in %s on line %d
int(1)
executions: 2
int(0)
executions after the resend: 2

Warning: tolvex_trfc_call(): RFC Error Info :
Key     : RFC_ERROR_SYSTEM_FAILURE
Status  : system failure
Message : %s
Internal: 
 in %s on line %d
bool(true)
executions after the failure: 2
int(0)
executions after the retry: 3
string(0) ""
int(0)
executions after TID 123456: 4

Warning: tolvex_trfc_call(): Invalid resource for function module in %s on line %d
int(-1)

Warning: tolvex_trfc_call(): RFC Error Info :
Key     : RFC_INVALID_HANDLE
Status  : invalid handle
Message : RFC handle %d is not open (never opened, or closed)
Internal: 
 in %s on line %d
int(18)
