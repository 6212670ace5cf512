--TEST--
Tolvex\Server: closures answer calls through the gateway, typed both ways; exceptions, failing handlers and unknown functions answer their call only, RFC_PING and discovery by name, transactional calls and units once each, cancellation
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_port(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
require __DIR__ . '/../tolvex_server.inc';
use Tolvex\Connection;
use Tolvex\RemoteFunction;

$program = tolvex_test_program('OO');
$server = tolvex_test_start_server(__DIR__ . '/oo_server.inc', $program);
$login = ['GWHOST' => '127.0.0.1', 'GWSERV' => tolvex_test_port(), 'TPNAME' => $program];
$conn = new Connection($login);

$echo = RemoteFunction::define($conn, 'Z_ECHO_SCALARS', tolvex_def_echo_scalars());
$in = ['I_CHAR' => 'Hello', 'I_DATE' => '20261223', 'I_TIME' => '101112', 'I_NUM' => '123', 'I_PACKED' => '-1.25',
       'I_RAW' => "\x00\xff", 'I_FLOAT' => 6.5, 'I_INT' => -5, 'I_INT2' => -300, 'I_INT1' => 200];
echo json_encode(array_map(fn($v) => is_string($v) ? bin2hex($v) : $v, $echo->invoke($in))), "\n";

$transform = RemoteFunction::define($conn, 'Z_TABLE_TRANSFORM', tolvex_def_table_transform());
echo json_encode($transform->invoke(['I_FACTOR' => 5, 'T_ITEMS' => [['NAME' => 'gear', 'QTY' => 2, 'PRICE' => '9.99'],
                                                                   ['NAME' => 'axle', 'QTY' => 3, 'PRICE' => 1]]])), "\n";

$raise = RemoteFunction::define($conn, 'Z_RAISE', tolvex_def_raise());
try {
    $raise->invoke(['I_EXCEPTION' => 'OUT_OF_STOCK']);
} catch (Tolvex\RemoteException $e) {
    echo get_class($e), ' ', $e->getKey(), "\n";
}
echo $raise->invoke(['I_EXCEPTION' => ''])['E_RESULT'], "\n";

echo "-- a failing handler, an unknown function: that call fails, the next one is served\n";
$fails = RemoteFunction::define($conn, 'Z_FAILS', tolvex_def_raise());
foreach ([fn() => $fails->invoke(['I_EXCEPTION' => '']), fn() => $fails->invoke(['I_EXCEPTION' => 'STRING']),
          fn() => RemoteFunction::define($conn, 'Z_UNKNOWN', [])->invoke()] as $call) {
    try {
        $call();
    } catch (Tolvex\Exception $e) {
        echo get_class($e), ': ', $e->getMessage(), "\n";
    }
    echo $raise->invoke(['I_EXCEPTION' => ''])['E_RESULT'], "\n";
}
$conn->ping();
echo "ping answered\n";

echo "-- the functions described by the program itself: called by name, in a unit\n";
foreach (['Z_ECHO_SCALARS' => tolvex_def_echo_scalars(), 'Z_TABLE_TRANSFORM' => tolvex_def_table_transform(),
          'Z_TRFC_LOG' => tolvex_def_trfc_log()] as $name => $definition) {
    $described = $conn->function($name)->parameters();
    echo $name, ' described as defined: ', json_encode($described === RemoteFunction::define($conn, $name, $definition)->parameters()), "\n";
}
echo json_encode($conn->call('Z_TABLE_TRANSFORM', ['I_FACTOR' => 2, 'T_ITEMS' => [['NAME' => 'nut', 'QTY' => 4, 'PRICE' => '0.5']]])), "\n";
try {
    $conn->function('Z_NOWHERE');
} catch (Tolvex\Exception $e) {
    echo get_class($e), ': ', $e->getMessage(), "\n";
}
$unit = $conn->transaction();
$unit->call('Z_TRFC_LOG', ['I_KEY' => 'U1', 'I_TEXT' => '', 'T_LINES' => [['LINE' => 1, 'TEXT' => 'a'], ['LINE' => 2, 'TEXT' => 'b']]]);
$unit->call('Z_TRFC_LOG', ['I_KEY' => 'U2', 'I_TEXT' => '']);
$unit->commit();

echo "-- a transactional call reaches the handler once, however often its TID arrives\n";
$plain = tolvex_open($login);
$log = tolvex_function_define($plain, 'Z_TRFC_LOG', tolvex_def_trfc_log());
$tid = $conn->transaction()->tid();
foreach ([1, 2] as $n) {
    tolvex_import($log, 'I_KEY', 'K1');
    tolvex_table_append($log, 'T_LINES', ['LINE' => 1, 'TEXT' => 'x']);
    var_dump(tolvex_trfc_call($log, $tid));
}

echo "-- the registration, asked and cancelled through the class\n";
$gateway = ['GWHOST' => '127.0.0.1', 'GWSERV' => tolvex_test_port()];
$closed = stream_socket_server('tcp://127.0.0.1:0');
$closed_port = substr(strrchr(stream_socket_get_name($closed, false), ':'), 1);
fclose($closed);  // a port where no gateway listens
echo json_encode(Tolvex\Server::registrationStatus($gateway, $program)), "\n";
foreach ([fn() => Tolvex\Server::registrationStatus(['GWHOST' => '127.0.0.1'], $program),
          fn() => Tolvex\Server::cancelRegistration(['GWSERV' => $closed_port], $program)] as $call) {
    try {
        $call();
    } catch (Tolvex\Exception $e) {
        echo get_class($e), ': ', str_replace($program, 'PROGRAM', preg_replace('/: .*/', ': ...', $e->getMessage())), "\n";
    }
}
echo "cancelled: ", Tolvex\Server::cancelRegistration($gateway, $program), "\n";
[$events, $err] = tolvex_test_stop_server($server);
echo $events, $err;
?>
--EXPECT--
{"E_CHAR":"48656c6c6f","E_DATE":"3230323631323233","E_TIME":"313031313132","E_NUM":"3030303030313233","E_PACKED":"2d312e3235","E_RAW":"00ff000000000000","E_FLOAT":6.5,"E_INT":-5,"E_INT2":-300,"E_INT1":200,"E_OPTIONAL":""}
{"T_ITEMS":[{"NAME":"gear","QTY":10,"PRICE":"9.99"},{"NAME":"axle","QTY":15,"PRICE":"1.00"}],"T_LINES":[{"LINE":"000001","TEXT":"gear x 10"},{"LINE":"000002","TEXT":"axle x 15"}],"E_COUNT":2}
Tolvex\RemoteException OUT_OF_STOCK
NO EXCEPTION
-- a failing handler, an unknown function: that call fails, the next one is served
Tolvex\SystemFailureException: Z_FAILS: The handler of Z_FAILS failed
NO EXCEPTION
Tolvex\SystemFailureException: Z_FAILS: The handler of Z_FAILS returned no array
NO EXCEPTION
Tolvex\SystemFailureException: Z_UNKNOWN: RFC function Z_UNKNOWN is not implemented in this server program
NO EXCEPTION
ping answered
-- the functions described by the program itself: called by name, in a unit
Z_ECHO_SCALARS described as defined: true
Z_TABLE_TRANSFORM described as defined: true
Z_TRFC_LOG described as defined: true
{"T_ITEMS":[{"NAME":"nut","QTY":8,"PRICE":"0.50"}],"T_LINES":[{"LINE":"000001","TEXT":"nut x 8"}],"E_COUNT":1}
Tolvex\Exception: Z_NOWHERE: the interface cannot be discovered: RFC_GET_FUNCTION_INTERFACE_P raised exception FU_NOT_FOUND: raised by the server program
-- a transactional call reaches the handler once, however often its TID arrives
int(0)
int(0)
-- the registration, asked and cancelled through the class
{"total":1,"initialising":0,"ready":1,"busy":0}
Tolvex\ValueException: The gateway is given as ['GWHOST' => ..., 'GWSERV' => ...]
Tolvex\CommunicationException: Cancelling the registrations of 'PROGRAM' failed: ...
cancelled: 1
echo int float -1.25
onError Z_FAILS LogicException: the handler broke
onError Z_FAILS Tolvex\ValueException: Z_FAILS: the handler returns an array of exports and tables, not string
executed U1 with 2 lines
executed U2 with 0 lines
executed K1 with 1 lines
serve returned
