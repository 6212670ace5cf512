--TEST--
Transactional server: check TID, dispatcher, commit, rollback and confirm run in the PHP server program, which sees every resent TID
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
require __DIR__ . '/../tolvex_server.inc';
$program = tolvex_test_program('TRFC');
$server = tolvex_test_start_server(__DIR__ . '/trfc_server.inc', $program);
$conn = tolvex_test_client($program);
$partner = tolvex_open(tolvex_test_login());

$f = tolvex_function_define($conn, 'Z_TRFC_LOG', tolvex_def_trfc_log());
$tid1 = tolvex_trfc_tid($partner);
tolvex_import($f, 'I_KEY', 'first');
tolvex_table_append($f, 'T_LINES', ['TEXT' => 'one']);
tolvex_table_append($f, 'T_LINES', ['TEXT' => 'two']);
var_dump(tolvex_trfc_call($f, $tid1));

// Sent again after its confirmation: the gateway relays it with its TID,
// the program's check finds it done, and nothing runs.
tolvex_import($f, 'I_KEY', 'first again');
var_dump(tolvex_trfc_call($f, $tid1));

// A TID the gateway never saw but the program committed before: its check
// says so, and nothing runs.
tolvex_import($f, 'I_KEY', 'done before');
var_dump(tolvex_trfc_call($f, 'DONEBEFORE' . getmypid()));

// A failing execution is rolled back, and the caller learns of it: the
// exception the function raised, as from a plain call.
$tid2 = tolvex_trfc_tid($partner);
tolvex_import($f, 'I_KEY', 'second');
tolvex_import($f, 'I_FAIL', 'X');
var_dump(@tolvex_trfc_call($f, $tid2) === TOLVEX_EXCEPTION);
echo strstr(error_get_last()['message'], 'Message'), "\n";

[$events, $err] = tolvex_test_stop_server($server);
echo str_replace([substr($tid1, 0, 6), substr($tid2, 0, 6)], ['TID1', 'TID2'], $events);
echo $err;
?>
--EXPECT--
int(0)
int(0)
int(0)
bool(true)
Message : Z_TRFC_LOG raised exception FAILED_ON_REQUEST: transactional call Z_TRFC_LOG raised FAILED_ON_REQUEST
Internal: 

check TID1
dispatcher Z_TRFC_LOG
execute first with 2 lines
inner transactional call: 0
commit TID1
confirm TID1
check TID1
check DONEBE
check TID2
dispatcher Z_TRFC_LOG
execute second with 2 lines
rollback TID2
Warning: tolvex_trfc_install(): tRFC managment is already installed.
