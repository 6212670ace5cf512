--TEST--
Tolvex\RemoteFunction: discovered once per system and cached across connections, least recently used out, clearCache, define, name, parameters
--EXTENSIONS--
tolvex
--INI--
tolvex.cached_interfaces=2
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
use Tolvex\Connection;
use Tolvex\RemoteFunction;

$dir = tolvex_test_trace_dir();
// Interface queries that reached the remote system, from every trace file so far.
function discoveries(string $dir): int {
    $n = 0;
    foreach (glob("$dir/*.trc") as $f) $n += substr_count(file_get_contents($f), 'RfcCallReceive RFC_GET_FUNCTION_INTERFACE_P ->');
    return $n;
}
Connection::clearCache();
$conn = new Connection(tolvex_test_login(['TRACE' => '1']));
$f = $conn->function('z_echo_struct');
echo $f->name(), ' after the first function(): ', discoveries($dir), "\n";
$conn->function('Z_ECHO_STRUCT');
$conn->call('Z_ECHO_STRUCT', ['I_STRUCT' => ['INT' => 1]]);
$other = new Connection(tolvex_test_login(['TRACE' => '1']));
$g = $other->function('Z_ECHO_STRUCT');
echo "after three more uses on two connections: ", discoveries($dir), "\n";
// The cached interface is the one discovery gives.
var_dump($g->parameters() === tolvex_function_interface(tolvex_function_discover($conn->resource(), 'Z_ECHO_STRUCT')));
$before = discoveries($dir);

// Another system (same client and language, another system ID) is asked itself.
$partner = tolvex_test_own_partner(['--sysid', 'OLD']);
$old = new Connection(array_merge(tolvex_test_login(['TRACE' => '1']), ['PORT' => $partner[1]]));
$old->function('Z_ECHO_STRUCT');
echo "another system: ", discoveries($dir) - $before, "\n";
$old->close();
tolvex_test_stop_own_partner($partner);

Connection::clearCache();
$conn->function('Z_ECHO_STRUCT');
echo "after clearCache: ", discoveries($dir) - $before - 1, "\n";

echo "-- two interfaces kept: the least recently used one goes\n";
Connection::clearCache();
$before = discoveries($dir);
foreach (['Z_ECHO_STRUCT', 'Z_RAISE', 'Z_ECHO_STRUCT', 'Z_TABLE_TRANSFORM', 'Z_ECHO_STRUCT', 'Z_RAISE', 'Z_TABLE_TRANSFORM'] as $name) {
    $n = discoveries($dir);
    $conn->function($name);
    echo $name, discoveries($dir) > $n ? ' discovered' : ' cached', "\n";
}

try {
    $conn->function('Z_NO_SUCH_MODULE');
} catch (Tolvex\Exception $e) {
    echo get_class($e), ': ', $e->getMessage(), "\n";
}

echo "-- define: the definition-array format, calls through the connection\n";
$d = RemoteFunction::define($conn, 'Z_TABLE_TRANSFORM', tolvex_def_table_transform());
var_dump($d->name(), $d->parameters() === tolvex_function_interface(tolvex_function_define($conn->resource(), 'Z_TABLE_TRANSFORM', tolvex_def_table_transform())));
echo json_encode($d->invoke(['I_FACTOR' => 2, 'T_ITEMS' => [['NAME' => 'pin', 'QTY' => 4, 'PRICE' => 1]]])), "\n";
try {
    new RemoteFunction();
} catch (Error $e) {
    echo get_class($e), "\n";
}
$conn->close();
try {
    $d->invoke(['I_FACTOR' => 1]);
} catch (Tolvex\CommunicationException $e) {
    echo $e->getMessage(), "\n";
}
?>
--EXPECTF--
Z_ECHO_STRUCT after the first function(): 1
after three more uses on two connections: 1
bool(true)
another system: 1
after clearCache: 1
-- two interfaces kept: the least recently used one goes
Z_ECHO_STRUCT discovered
Z_RAISE discovered
Z_ECHO_STRUCT cached
Z_TABLE_TRANSFORM discovered
Z_ECHO_STRUCT cached
Z_RAISE discovered
Z_TABLE_TRANSFORM discovered
Tolvex\Exception: Z_NO_SUCH_MODULE: the interface cannot be discovered: %s
-- define: the definition-array format, calls through the connection
string(17) "Z_TABLE_TRANSFORM"
bool(true)
{"T_ITEMS":[{"NAME":"pin","QTY":8,"PRICE":"1.00"}],"T_LINES":[{"LINE":"000001","TEXT":"pin x 8"}],"E_COUNT":1}
Error
The connection is closed
