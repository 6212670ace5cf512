--TEST--
Tolvex\Connection: open, ping, attributes, close, failures as exceptions, side by side with the functions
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
$conn->ping();
$a = $conn->attributes();
var_dump($a['user'] === getenv('TOLVEX_USER'), $a['client'], $a == tolvex_attributes($conn->resource()));
var_dump($conn->isPersistent());

echo "-- the procedural functions on the object's connection\n";
$f = tolvex_function_define($conn->resource(), 'Z_RAISE', tolvex_def_raise());
var_dump(tolvex_call_and_receive($f), tolvex_export($f, 'E_RESULT'));
var_dump($conn->call('Z_RAISE', ['I_EXCEPTION' => ''])['E_RESULT']);

echo "-- failures\n";
$password = getenv('TOLVEX_PASSWD');
$cases = [
    'wrong password' => tolvex_test_login(['PASSWD' => 'not-' . $password]),
    'unknown key' => tolvex_test_login(['NOSUCHKEY' => 'x']),
    'no partner' => ['ASHOST' => '127.0.0.1', 'PORT' => '1', 'USER' => 'U', 'PASSWD' => $password],
];
foreach ($cases as $what => $login) {
    try {
        new Connection($login);
        echo "$what: opened\n";
    } catch (Tolvex\Exception $e) {
        echo "$what: ", get_class($e), ' ', $e->getKey(), ' ', $e->getGroup(), ' ',
             str_contains($e->getMessage(), $password) ? 'PASSWORD SHOWN' : 'no password', "\n";
    }
}
// The password is a sensitive parameter: no trace of an exception shows it.
try {
    new Connection(tolvex_test_login(['PASSWD' => 'not-' . $password]));
} catch (Tolvex\LogonException $e) {
    var_dump(str_contains($e->getTraceAsString() . print_r($e->getTrace(), true), $password));
}

echo "-- a call that takes longer than TIMEOUT, and the connection it ends\n";
$slow = new Connection(tolvex_test_login(['TIMEOUT' => '1']));
try {
    $slow->call('Z_SLEEP', ['I_SECONDS' => 3]);
} catch (Tolvex\TimeoutException $e) {
    echo get_class($e), ' ', $e->getKey(), ': ', $e->getMessage(), "\n";
}
try {
    $slow->ping();
} catch (Tolvex\CommunicationException $e) {
    echo get_class($e), ': ', $e->getMessage(), "\n";
}

echo "-- closed\n";
$conn->close();
$conn->close();
foreach (['ping', 'attributes'] as $m) {
    try {
        $conn->$m();
    } catch (Tolvex\CommunicationException $e) {
        echo "$m: ", $e->getMessage(), "\n";
    }
}
try {
    $conn->call('Z_RAISE');
} catch (Tolvex\CommunicationException $e) {
    echo "call: ", $e->getMessage(), "\n";
}
// tolvex_close of an object's resource closes the object's connection too.
$other = new Connection(tolvex_test_login());
var_dump(tolvex_close($other->resource()));
try {
    $other->ping();
} catch (Tolvex\CommunicationException $e) {
    echo "after tolvex_close: ", $e->getMessage(), "\n";
}
?>
--EXPECT--
bool(true)
string(3) "001"
bool(true)
bool(false)
-- the procedural functions on the object's connection
int(0)
string(12) "NO EXCEPTION"
string(12) "NO EXCEPTION"
-- failures
wrong password: Tolvex\LogonException RFC_ERROR_LOGON_FAILURE 103 no password
unknown key: Tolvex\ValueException RFC_INVALID_PARAMETER 101 no password
no partner: Tolvex\CommunicationException RFC_ERROR_COMMUNICATION 102 no password
bool(false)
-- a call that takes longer than TIMEOUT, and the connection it ends
Tolvex\TimeoutException RFC_TIMEOUT: Z_SLEEP: CALL to partner failed: timeout after 1 s
Tolvex\CommunicationException: RFC_PING: the connection was lost in an earlier call; open a new one
-- closed
ping: The connection is closed
attributes: The connection is closed
call: The connection is closed
bool(true)
after tolvex_close: The connection is closed
