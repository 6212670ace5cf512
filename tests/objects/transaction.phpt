--TEST--
Tolvex\Transaction: one TID, executed once, resent after a lost confirmation, resumed by its TID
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
$key = 'T' . mt_rand();
$count = fn() => tolvex_trfc_count($conn->resource(), $key);

$t = $conn->transaction();
var_dump(preg_match('/^[0-9A-F]{24}$/', $t->tid()) === 1, $t->tid() !== $conn->transaction()->tid());
$t->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'first', 'T_LINES' => [['LINE' => 1, 'TEXT' => 'a line']]]);
echo "before commit: ", $count(), "\n";
$t->commit();
$t->commit();  // committed already: nothing is sent again
echo "after commit: ", $count(), "\n";
try {
    $t->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'second']);
} catch (Tolvex\Exception $e) {
    echo get_class($e), "\n";
}

echo "-- the confirmation is lost with the connection: logged on again, sent again, run once\n";
$lost = $conn->transaction();
$lost->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'lost', 'I_FAIL' => 'C']);
$lost->commit();
echo "executions: ", $count(), "\n";
$conn->ping();  // the connection works again

echo "-- a TID stored by a caller that crashed before the confirmation is resent once\n";
$tid = $conn->transaction()->tid();
$proc = tolvex_open(tolvex_test_login());
$f = tolvex_function_define($proc, 'Z_TRFC_LOG', tolvex_def_trfc_log());
tolvex_import($f, 'I_KEY', $key);
tolvex_import($f, 'I_FAIL', 'C');
var_dump(@tolvex_trfc_call($f, $tid));
echo "executions: ", $count(), "\n";
$again = (new Connection(tolvex_test_login()))->transaction($tid);
var_dump($again->tid() === $tid);
$again->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'resent']);
$again->commit();
echo "executions after the resend: ", $count(), "\n";

echo "-- failures\n";
$fail = $conn->transaction();
$fail->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'fails', 'I_FAIL' => 'X']);
try {
    $fail->commit();
} catch (Tolvex\SystemFailureException $e) {
    echo get_class($e), ': ', $e->getMessage(), "\n";
}
echo "executions: ", $count(), "\n";
foreach (['', 'abc', str_repeat('A', 25)] as $bad) {
    try {
        $conn->transaction($bad);
    } catch (Tolvex\ValueException $e) {
        echo json_encode($bad), ': ', $e->getMessage(), "\n";
    }
}
try {
    $conn->transaction()->commit();
} catch (Tolvex\Exception $e) {
    echo preg_replace('/[0-9A-F]{24}/', 'TID', $e->getMessage()), "\n";
}
try {
    $conn->transaction()->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => str_repeat('x', 41)]);
} catch (Tolvex\ValueException $e) {
    echo $e->getMessage(), "\n";
}
?>
--EXPECT--
bool(true)
bool(true)
before commit: 0
after commit: 1
Tolvex\Exception
-- the confirmation is lost with the connection: logged on again, sent again, run once
executions: 2
-- a TID stored by a caller that crashed before the confirmation is resent once
int(1)
executions: 3
bool(true)
executions after the resend: 3
-- failures
Tolvex\SystemFailureException: Z_TRFC_LOG: I_FAIL is set: Z_TRFC_LOG fails and its execution is rolled back
executions: 3
"": A TID has 1 to 24 digits and capital letters
"abc": A TID has 1 to 24 digits and capital letters
"AAAAAAAAAAAAAAAAAAAAAAAAA": A TID has 1 to 24 digits and capital letters
Transaction TID holds no call to commit
Z_TRFC_LOG: I_TEXT: 41 bytes do not fit a CHAR of 40 (the option 'truncate' cuts it)
