<?php
// The object API as a client: typed calls, a discovered interface that is
// cached, exceptions, a transactional call, and a PHP server program of
// closures (oo_server.php) called through the gateway.
//
//   php -d extension=/path/to/tolvex.so examples/oo_client.php

require __DIR__ . '/login.inc';

use Tolvex\Connection;
use Tolvex\RemoteFunction;

$conn = new Connection(example_login());
echo "connected to ", $conn->attributes()['sysid'], "\n";

// One call: imports in, exports and tables out, typed.
$result = $conn->call('Z_TABLE_TRANSFORM', [
    'I_FACTOR' => 3,
    'T_ITEMS' => [['NAME' => 'bolts', 'QTY' => 10, 'PRICE' => '0.25'], ['NAME' => 'nuts', 'QTY' => 4, 'PRICE' => '0.10']],
]);
echo "E_COUNT = ", $result['E_COUNT'], "\n";
foreach ($result['T_LINES'] as $line) echo "  ", $line['TEXT'], "\n";

// The interface is discovered once per system and kept in the process.
$echo = $conn->function('Z_ECHO_STRUCT');
$out = $echo->invoke(['I_STRUCT' => ['CHAR' => 'abc', 'INT' => 42, 'DATE' => new DateTimeImmutable('2027-03-01'),
                                     'PACKED' => '123.45', 'FLOAT' => 0.5]]);
echo $out['E_SUMMARY'], "\n";

// Values that do not fit are refused before anything is sent.
try {
    $conn->call('Z_ECHO_STRUCT', ['I_STRUCT' => ['INT1' => 300]]);
} catch (Tolvex\ValueException $e) {
    echo "refused: ", $e->getMessage(), "\n";
}
// An exception the module raises.
try {
    $conn->call('Z_RAISE', ['I_EXCEPTION' => 'NOT_FOUND']);
} catch (Tolvex\RemoteException $e) {
    echo "raised: ", $e->getKey(), "\n";
}

// A transactional call: one TID, executed once, confirmed. Store $t->tid()
// to send it again after a crash: $conn->transaction($tid).
$t = $conn->transaction();
$t->call('Z_TRFC_LOG', ['I_KEY' => 'EXAMPLE' . getmypid(), 'I_TEXT' => 'from oo_client.php']);
$t->commit();
echo "transaction ", $t->tid(), " committed\n";

// A server program of closures, called through the gateway.
$host = $conn->attributes()['partner_host'] ?: '127.0.0.1';
$service = getenv('TOLVEX_PORT') ?: 'gw00';
$program = 'TOLVEX_OO_EXAMPLE_' . getmypid();
$errors = tempnam(sys_get_temp_dir(), 'oo_server');
$server = proc_open([PHP_BINARY, '-n', '-d', 'extension=' . getenv('TOLVEX_MODULE'), __DIR__ . '/oo_server.php',
                     $program, $host, $service], [0 => ['pipe', 'r'], 1 => ['file', $errors, 'a'], 2 => ['file', $errors, 'a']], $pipes);
for ($i = 0; $i < 100; $i++) {
    $counters = tolvex_server_register_check($program, $host, $service);
    if (is_array($counters) && $counters['nready'] > 0) break;
    usleep(50000);
}
$gateway = new Connection(['GWHOST' => $host, 'GWSERV' => $service, 'TPNAME' => $program]);
$greet = RemoteFunction::define($gateway, 'Z_GREET', [
    ['name' => 'I_NAME', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 20]]],
    ['name' => 'E_GREETING', 'type' => 'EXPORT', 'def' => [['abap' => 'C', 'len' => 40]]],
    ['name' => 'T_WORDS', 'type' => 'TABLE', 'def' => [['name' => 'WORD', 'abap' => 'C', 'len' => 20]]],
]);
$answer = $greet->invoke(['I_NAME' => 'world']);
echo $answer['E_GREETING'], ' (', count($answer['T_WORDS']), " words)\n";
try {
    $greet->invoke(['I_NAME' => '']);
} catch (Tolvex\RemoteException $e) {
    echo "the server raised ", $e->getKey(), "\n";
}
tolvex_server_register_cancel($program, $host, $service);
proc_close($server);
echo file_get_contents($errors);  // what the server program said, if anything
unlink($errors);
