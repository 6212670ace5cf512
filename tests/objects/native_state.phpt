--TEST--
Objects with native state: serialize, unserialize (forged or real), clone, var_export and reflection never give an object without it
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_port(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_server.inc';
use Tolvex\Connection;

$conn = new Connection(tolvex_test_login());
$objects = [
    'Tolvex\Connection' => $conn,
    'Tolvex\RemoteFunction' => $conn->function('RFC_PING'),
    'Tolvex\Transaction' => $conn->transaction(),
    'Tolvex\Server' => new Tolvex\Server(['PROGRAM_ID' => tolvex_test_program('NS'), 'GWHOST' => '127.0.0.1',
                                          'GWSERV' => tolvex_test_port()]),
    'Tolvex\PendingCall' => (new Connection(tolvex_test_login()))->callAsync('RFC_PING'),
    'Tolvex\Pool' => new Tolvex\Pool(tolvex_test_login(), 2),
];
$try = function (string $what, callable $f) {
    try {
        $f();
        echo "  $what: allowed\n";
    } catch (Throwable $e) {
        echo "  $what: ", get_class($e), ': ', $e->getMessage(), "\n";
    }
};
foreach ($objects as $class => $object) {
    echo "$class\n";
    $try('serialize', fn() => serialize($object));
    $try('unserialize', fn() => unserialize('O:' . strlen($class) . ':"' . $class . '":0:{}'));
    $try('unserialize with state', fn() => unserialize('O:' . strlen($class) . ':"' . $class . '":1:{s:1:"x";i:1;}'));
    $try('clone', fn() => clone $object);
    $try('reflection', fn() => (new ReflectionClass($class))->newInstanceWithoutConstructor());
    $try('var_export', fn() => eval('return ' . var_export($object, true) . ';'));
}
echo "-- the originals still work\n";
echo json_encode($objects['Tolvex\RemoteFunction']->invoke()), "\n";
echo strlen($objects['Tolvex\Transaction']->tid()), "\n";
echo json_encode($objects['Tolvex\PendingCall']->wait()), "\n";
echo json_encode($objects['Tolvex\Pool']->call('RFC_PING')), "\n";
?>
--EXPECT--
Tolvex\Connection
  serialize: Exception: Serialization of 'Tolvex\Connection' is not allowed
  unserialize: Exception: Unserialization of 'Tolvex\Connection' is not allowed
  unserialize with state: Exception: Unserialization of 'Tolvex\Connection' is not allowed
  clone: Error: Trying to clone an uncloneable object of class Tolvex\Connection
  reflection: ReflectionException: Class Tolvex\Connection is an internal class marked as final that cannot be instantiated without invoking its constructor
  var_export: Error: Call to undefined method Tolvex\Connection::__set_state()
Tolvex\RemoteFunction
  serialize: Exception: Serialization of 'Tolvex\RemoteFunction' is not allowed
  unserialize: Exception: Unserialization of 'Tolvex\RemoteFunction' is not allowed
  unserialize with state: Exception: Unserialization of 'Tolvex\RemoteFunction' is not allowed
  clone: Error: Trying to clone an uncloneable object of class Tolvex\RemoteFunction
  reflection: ReflectionException: Class Tolvex\RemoteFunction is an internal class marked as final that cannot be instantiated without invoking its constructor
  var_export: Error: Call to undefined method Tolvex\RemoteFunction::__set_state()
Tolvex\Transaction
  serialize: Exception: Serialization of 'Tolvex\Transaction' is not allowed
  unserialize: Exception: Unserialization of 'Tolvex\Transaction' is not allowed
  unserialize with state: Exception: Unserialization of 'Tolvex\Transaction' is not allowed
  clone: Error: Trying to clone an uncloneable object of class Tolvex\Transaction
  reflection: ReflectionException: Class Tolvex\Transaction is an internal class marked as final that cannot be instantiated without invoking its constructor
  var_export: Error: Call to undefined method Tolvex\Transaction::__set_state()
Tolvex\Server
  serialize: Exception: Serialization of 'Tolvex\Server' is not allowed
  unserialize: Exception: Unserialization of 'Tolvex\Server' is not allowed
  unserialize with state: Exception: Unserialization of 'Tolvex\Server' is not allowed
  clone: Error: Trying to clone an uncloneable object of class Tolvex\Server
  reflection: ReflectionException: Class Tolvex\Server is an internal class marked as final that cannot be instantiated without invoking its constructor
  var_export: Error: Call to undefined method Tolvex\Server::__set_state()
Tolvex\PendingCall
  serialize: Exception: Serialization of 'Tolvex\PendingCall' is not allowed
  unserialize: Exception: Unserialization of 'Tolvex\PendingCall' is not allowed
  unserialize with state: Exception: Unserialization of 'Tolvex\PendingCall' is not allowed
  clone: Error: Trying to clone an uncloneable object of class Tolvex\PendingCall
  reflection: ReflectionException: Class Tolvex\PendingCall is an internal class marked as final that cannot be instantiated without invoking its constructor
  var_export: Error: Call to undefined method Tolvex\PendingCall::__set_state()
Tolvex\Pool
  serialize: Exception: Serialization of 'Tolvex\Pool' is not allowed
  unserialize: Exception: Unserialization of 'Tolvex\Pool' is not allowed
  unserialize with state: Exception: Unserialization of 'Tolvex\Pool' is not allowed
  clone: Error: Trying to clone an uncloneable object of class Tolvex\Pool
  reflection: ReflectionException: Class Tolvex\Pool is an internal class marked as final that cannot be instantiated without invoking its constructor
  var_export: Error: Call to undefined method Tolvex\Pool::__set_state()
-- the originals still work
[]
24
[]
[]
