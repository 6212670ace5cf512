--TEST--
Tolvex\Transaction: survives a partner restart before its send and after its execution, and runs exactly once
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
use Tolvex\Connection;

$partner = tolvex_test_own_partner();
[, $port, $dir] = $partner;
$login = ['ASHOST' => '127.0.0.1', 'PORT' => $port, 'CLIENT' => getenv('TOLVEX_CLIENT'),
          'USER' => getenv('TOLVEX_USER'), 'PASSWD' => getenv('TOLVEX_PASSWD')];
$key = 'RS' . mt_rand();
$count = fn() => tolvex_trfc_count(tolvex_open($login), $key);
$restart = function () use (&$partner, $dir, $port) {
    tolvex_test_stop_own_partner($partner, false);
    $partner = tolvex_test_own_partner([], $dir, $port);
};

// The partner restarts while the call waits for its commit; the answer of
// the resend is lost as well. The commit logs on again each time.
$conn = new Connection($login);
$t = $conn->transaction();
$t->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'restart', 'I_FAIL' => 'C']);
$restart();
$t->commit();
echo "executions: ", $count(), "\n";

// Executed, then the partner restarts before the confirmation: the stored
// TID sent again after the restart is not executed again.
$t = $conn->transaction();
$tid = $t->tid();
$plain = tolvex_open($login);
$f = tolvex_function_define($plain, 'Z_TRFC_LOG', tolvex_def_trfc_log());
tolvex_import($f, 'I_KEY', $key);
tolvex_import($f, 'I_FAIL', 'C');
var_dump(@tolvex_trfc_call($f, $tid));
echo "executions: ", $count(), "\n";
$restart();
$resend = (new Connection($login))->transaction($tid);
$resend->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'resent']);
$resend->commit();
echo "executions after the restart and the resend: ", $count(), "\n";
tolvex_test_stop_own_partner($partner);
?>
--EXPECT--
executions: 1
int(1)
executions: 2
executions after the restart and the resend: 2
