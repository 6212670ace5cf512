--TEST--
TLS: a server program registers at the gateway over TLS and answers a client that calls it over TLS; a gateway certificate of another CA is refused
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/tls.inc'; tolvex_tls_skip(); ?>
--FILE--
<?php
require __DIR__ . '/tls.inc';
$certs = tolvex_tls_certificates();
$gateway = tolvex_tls_partner();
$port = $gateway['port'];
$program = 'TVXTEST_TLS_' . getmypid();

$server = proc_open([PHP_BINARY, '-n', '-d', 'extension=' . tolvex_test_module(), '-d', 'display_errors=stderr',
                     __DIR__ . '/echo_server.inc', $program, '127.0.0.1', $port, "$certs/ca.pem"],
                    [0 => ['pipe', 'r'], 1 => ['file', '/dev/null', 'w'], 2 => ['pipe', 'w']], $pipes);
for ($i = 0; $i < 400; $i++) {
    $counters = tolvex_server_register_check($program, '127.0.0.1', $port);
    if (is_array($counters) && $counters['nready'] >= 1) break;
    usleep(25000);
}
echo "ready: ", $counters['nready'] ?? 'no', "\n";

$conn = tolvex_open(['GWHOST' => '127.0.0.1', 'GWSERV' => $port, 'TPNAME' => $program,
                     'TLS' => '1', 'TLS_CA' => "$certs/ca.pem"]);
$f = tolvex_function_define($conn, 'Z_TLS_ECHO', [
    ['name' => 'I_TEXT', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 20]]],
    ['name' => 'E_TEXT', 'type' => 'EXPORT', 'def' => [['abap' => 'C', 'len' => 20]]]]);
tolvex_import($f, 'I_TEXT', 'over TLS');
var_dump(tolvex_call_and_receive($f), tolvex_export($f, 'E_TEXT'));
tolvex_close($conn);

tolvex_server_register_cancel($program, '127.0.0.1', $port);
for ($i = 0; $i < 200 && proc_get_status($server)['running']; $i++) usleep(25000);
echo "server's warnings: ", preg_replace('/ in \S+ on line \d+/', '', stream_get_contents($pipes[2])), "\n";
proc_close($server);

// A server program that trusts another CA does not register.
var_dump(tolvex_server_accept(['echo', '-a', $program, '-g', '127.0.0.1', '-x', $port, '--tls',
                               "--tls-ca=$certs/other-ca.pem"]));
var_dump(@tolvex_server_accept(['echo', '-a', $program, '-x', $port, '--tls-cert', "$certs/client.pem"]));
echo strstr(strstr(error_get_last()['message'], 'Message'), "\n", true), "\n";

// The object API's registration array takes the same settings.
foreach (["$certs/ca.pem", "$certs/other-ca.pem"] as $ca) {
    try {
        $s = new Tolvex\Server(['PROGRAM_ID' => $program, 'GWHOST' => '127.0.0.1', 'GWSERV' => $port,
                                'TLS' => true, 'TLS_CA' => $ca]);
        echo "registered: ", tolvex_server_register_check($program, '127.0.0.1', $port)['ntotal'], "\n";
        unset($s);
    } catch (Tolvex\CommunicationException $e) {
        echo get_class($e), ": ", $e->getMessage(), "\n";
    }
}
?>
--EXPECTF--
ready: 1
int(0)
string(13) "echo over TLS"
server's warnings: 

Warning: tolvex_server_accept(): RFC Error Info :
Key     : RFC_ERROR_COMMUNICATION
Status  : gateway not reached
Message : TLS with partner 127.0.0.1 failed: the partner's certificate is refused: unable to get local issuer certificate
Internal: 
 in %s on line %d
bool(false)
bool(false)
Message : server program TLS options: TLS_CERT needs TLS=1
registered: 1
Tolvex\CommunicationException: Cannot register at the gateway: %sthe partner's certificate is refused: unable to get local issuer certificate
