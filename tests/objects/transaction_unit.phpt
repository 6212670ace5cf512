--TEST--
Tolvex\Transaction: several calls under one TID run once as one, through a lost confirmation, and all or none
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_port(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
use Tolvex\Connection;

$conn = new Connection(tolvex_test_login());
$key = 'U' . mt_rand();
$count = fn() => tolvex_trfc_count($conn->resource(), $key);

echo "-- two calls; the confirmation is lost with the connection: logged on again, sent again, run once\n";
$t = $conn->transaction();
$t->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'first', 'T_LINES' => [['LINE' => 1, 'TEXT' => 'a line']]]);
$t->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'second', 'I_FAIL' => 'C']);
echo "before commit: ", $count(), "\n";
$t->commit();
echo "after commit: ", $count(), "\n";
$t->commit();  // committed already: nothing is sent again
echo "after a second commit: ", $count(), "\n";
try {
    $t->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'third']);
} catch (Tolvex\Exception $e) {
    echo get_class($e), ': ', preg_replace('/[0-9A-F]{24}/', 'TID', $e->getMessage()), "\n";
}

echo "-- the unit resumed by its TID is not run again\n";
$again = (new Connection(tolvex_test_login()))->transaction($t->tid());
$again->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'first']);
$again->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'second']);
$again->commit();
echo "executions: ", $count(), "\n";

echo "-- the second call fails: the first one's write goes with it\n";
$fail = $conn->transaction();
$fail->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'kept?']);
$fail->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'fails', 'I_FAIL' => 'X']);
try {
    $fail->commit();
} catch (Tolvex\SystemFailureException $e) {
    echo get_class($e), ': ', preg_replace('/[0-9A-F]{24}/', 'TID', $e->getMessage()), "\n";
}
echo "executions: ", $count(), "\n";
?>
--EXPECT--
-- two calls; the confirmation is lost with the connection: logged on again, sent again, run once
before commit: 0
after commit: 2
after a second commit: 2
Tolvex\Exception: Transaction TID is committed: start another transaction for Z_TRFC_LOG
-- the unit resumed by its TID is not run again
executions: 2
-- the second call fails: the first one's write goes with it
Tolvex\SystemFailureException: Transaction TID (Z_TRFC_LOG, Z_TRFC_LOG): call 2 of 2 of the unit, Z_TRFC_LOG: I_FAIL is set: Z_TRFC_LOG fails and its execution is rolled back
executions: 2
