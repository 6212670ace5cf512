--TEST--
Tolvex\Server: a TID check that throws never counts as done: the call fails, the handler does not run, the failure is logged and serving goes on
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
require __DIR__ . '/../tolvex_server.inc';

$program = tolvex_test_program('BADCHECK');
$server = tolvex_test_start_server(__DIR__ . '/oo_server.inc', $program, ['badcheck']);
$plain = tolvex_open(['GWHOST' => '127.0.0.1', 'GWSERV' => tolvex_test_port(), 'TPNAME' => $program]);
$log = tolvex_function_define($plain, 'Z_TRFC_LOG', tolvex_def_trfc_log());
tolvex_import($log, 'I_KEY', 'K3');
var_dump(@tolvex_trfc_call($log, tolvex_trfc_tid(tolvex_open(tolvex_test_login()))) !== TOLVEX_OK);
echo Tolvex\RemoteFunction::define(new Tolvex\Connection(['GWHOST' => '127.0.0.1', 'GWSERV' => tolvex_test_port(), 'TPNAME' => $program]),
                                   'Z_RAISE', tolvex_def_raise())->invoke(['I_EXCEPTION' => ''])['E_RESULT'], "\n";
[$events, $err] = tolvex_test_stop_server($server);
echo $events, $err;
?>
--EXPECTF--
bool(true)
NO EXCEPTION
serve returned
Tolvex\Server: TID %s: the check callable failed (RuntimeException: the TID store is down)
