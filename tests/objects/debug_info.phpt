--TEST--
var_dump() of a Connection, Pool, PendingCall and Server shows where they go and what they do, never a password or ticket
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_port(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
require __DIR__ . '/../tolvex_server.inc';
use Tolvex\{Connection, Pool, Server};

$login = tolvex_test_login(['GETTICKET' => '1']);
$dumps = '';
$dump = function (object $o) use (&$dumps) {
    ob_start();
    var_dump($o);
    $text = ob_get_clean();
    $dumps .= $text . print_r($o, true);
    echo $text;
};

echo "-- a connection, then with a call in flight, then closed\n";
$conn = new Connection($login);
$ticket = tolvex_get_ticket($conn->resource());
$dump($conn);
$pending = $conn->callAsync('Z_SLEEP', ['I_SECONDS' => 0]);
$dump($pending);
echo 'in flight: ', $conn->__debugInfo()['in_flight'], "\n";
$pending->wait();
$dump($pending);
$conn->close();
$dump($conn);
$failed = (new Connection($login))->callAsync('Z_SYSTEM_FAILURE');
try { $failed->wait(); } catch (Tolvex\Exception $e) {}
echo 'failed: ', $failed->__debugInfo()['failed'], "\n";

echo "-- a pool\n";
$pool = new Pool($login, 3);
$pool->map('Z_SLEEP', [['I_SECONDS' => 0], ['I_SECONDS' => 0]]);
$dump($pool);

echo "-- a server\n";
$server = new Server(['PROGRAM_ID' => tolvex_test_program('DUMP'), 'GWHOST' => '127.0.0.1', 'GWSERV' => tolvex_test_port()]);
$server->handle('Z_RAISE', tolvex_def_raise(), fn() => []);
$server->handle('Z_ECHO_SCALARS', tolvex_def_echo_scalars(), fn() => []);
$dump($server);

echo "-- no secret in any of them\n";
var_dump(strlen($ticket) > 20, str_contains($dumps, $login['PASSWD']), str_contains($dumps, $ticket));
?>
--EXPECTF--
-- a connection, then with a call in flight, then closed
object(Tolvex\Connection)#%d (9) {
  ["destination"]=>
  string(9) "127.0.0.1"
  ["host"]=>
  string(%d) "%s"
  ["system"]=>
  string(3) "TVX"
  ["client"]=>
  string(3) "001"
  ["user"]=>
  string(9) "DEVELOPER"
  ["language"]=>
  string(1) "E"
  ["connected"]=>
  bool(true)
  ["persistent"]=>
  bool(false)
  ["in_flight"]=>
  NULL
}
object(Tolvex\PendingCall)#%d (2) {
  ["function"]=>
  string(7) "Z_SLEEP"
  ["done"]=>
  bool(false)
}
in flight: Z_SLEEP
object(Tolvex\PendingCall)#%d (3) {
  ["function"]=>
  string(7) "Z_SLEEP"
  ["done"]=>
  bool(true)
  ["failed"]=>
  NULL
}
object(Tolvex\Connection)#%d (9) {
  ["destination"]=>
  string(0) ""
  ["host"]=>
  string(0) ""
  ["system"]=>
  string(3) "TVX"
  ["client"]=>
  string(3) "001"
  ["user"]=>
  string(0) ""
  ["language"]=>
  string(1) "E"
  ["connected"]=>
  bool(false)
  ["persistent"]=>
  bool(false)
  ["in_flight"]=>
  NULL
}
failed: Tolvex\SystemFailureException
-- a pool
object(Tolvex\Pool)#%d (9) {
  ["host"]=>
  string(9) "127.0.0.1"
  ["client"]=>
  string(3) "001"
  ["user"]=>
  string(9) "DEVELOPER"
  ["size"]=>
  int(3)
  ["open"]=>
  int(2)
  ["busy"]=>
  int(0)
  ["kept"]=>
  int(0)
  ["persistent"]=>
  bool(false)
  ["closed"]=>
  bool(false)
}
-- a server
object(Tolvex\Server)#%d (7) {
  ["program_id"]=>
  string(%d) "TVXTEST_DUMP_%s"
  ["gateway_host"]=>
  string(9) "127.0.0.1"
  ["gateway_service"]=>
  string(%d) "%d"
  ["registered"]=>
  bool(true)
  ["serving"]=>
  bool(false)
  ["functions"]=>
  array(2) {
    [0]=>
    string(14) "Z_ECHO_SCALARS"
    [1]=>
    string(7) "Z_RAISE"
  }
  ["tids"]=>
  string(6) "memory"
}
-- no secret in any of them
bool(true)
bool(false)
bool(false)
