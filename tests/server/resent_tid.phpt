--TEST--
Transactional server without TID callbacks: a TID sent again reaches the program again, and runs each time
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
require __DIR__ . '/../tolvex_server.inc';
$program = tolvex_test_program('RESENT');
$server = tolvex_test_start_server(__DIR__ . '/trfc_server.inc', $program, ['nocallbacks']);
$conn = tolvex_test_client($program);
$f = tolvex_function_define($conn, 'Z_TRFC_LOG', tolvex_def_trfc_log());
$tid = tolvex_trfc_tid(tolvex_open(tolvex_test_login()));
// The gateway keeps no TIDs for a program: exactly once is the program's,
// and this one keeps none.
foreach (['sent', 'resent', 'resent again'] as $key) {
    tolvex_import($f, 'I_KEY', $key);
    var_dump(tolvex_trfc_call($f, $tid));
}
[$events, $err] = tolvex_test_stop_server($server);
echo $events, $err;
?>
--EXPECT--
int(0)
int(0)
int(0)
dispatcher Z_TRFC_LOG
execute sent with 0 lines
dispatcher Z_TRFC_LOG
execute resent with 0 lines
dispatcher Z_TRFC_LOG
execute resent again with 0 lines
