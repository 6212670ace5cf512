--TEST--
Tolvex\Server's registration array: its keys become the argument vector (switches only when true), a misspelt or integer key is refused before anything registers, and an argument vector is taken as it stands
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_port(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_server.inc';
use Tolvex\Server;

$program = tolvex_test_program('REG');
$port = tolvex_test_port();
$gateway = ['GWHOST' => '127.0.0.1', 'GWSERV' => $port];
// The gateway hears of a closed registration a moment later.
function registrations_once_gone(array $gateway, string $program): int {
    for ($i = 0; ($n = Server::registrationStatus($gateway, $program)['total']) !== 0 && $i < 400; $i++) usleep(25000);
    return $n;
}
$registrations = [
    'keys, switches false' => ['PROGRAM_ID' => $program] + $gateway + ['TRACE' => false, 'TLS' => 0],
    'an argument vector' => ['tolvex', '-a', $program, '-g', '127.0.0.1', '-x', $port],
    'a misspelt key' => ['PROGRAM_ID' => $program, 'GW_HOST' => '127.0.0.1', 'GWSERV' => $port],
    'a key in lower case' => ['program_id' => $program] + $gateway,
    'an integer key among them' => ['PROGRAM_ID' => $program] + $gateway + [7 => 'x'],
];
foreach ($registrations as $what => $registration) {
    try {
        $server = new Server($registration);
        $info = $server->__debugInfo();
        $same = $info['program_id'] === $program && $info['gateway_host'] === '127.0.0.1' && $info['gateway_service'] === $port;
        $total = Server::registrationStatus($gateway, $program)['total'];
        echo "$what: registered=", var_export($info['registered'], true), ", as given: ", var_export($same, true),
             ", registrations: $total\n";
        unset($server);
        echo "  after it goes: ", registrations_once_gone($gateway, $program), "\n";
    } catch (Tolvex\Exception $e) {
        echo "$what: ", get_class($e), ': ', $e->getMessage(), "\n";
        echo "  registrations: ", Server::registrationStatus($gateway, $program)['total'], "\n";
    }
}
?>
--EXPECT--
keys, switches false: registered=true, as given: true, registrations: 1
  after it goes: 0
an argument vector: registered=true, as given: true, registrations: 1
  after it goes: 0
a misspelt key: Tolvex\ValueException: Unknown registration key GW_HOST (PROGRAM_ID, GWHOST, GWSERV, TRACE, TLS, TLS_CA, TLS_CERT, TLS_KEY, TLS_VERIFY)
  registrations: 0
a key in lower case: Tolvex\ValueException: Unknown registration key program_id (PROGRAM_ID, GWHOST, GWSERV, TRACE, TLS, TLS_CA, TLS_CERT, TLS_KEY, TLS_VERIFY)
  registrations: 0
an integer key among them: Tolvex\ValueException: Unknown registration key at a position (PROGRAM_ID, GWHOST, GWSERV, TRACE, TLS, TLS_CA, TLS_CERT, TLS_KEY, TLS_VERIFY)
  registrations: 0
