--TEST--
TLS and gateway rules: a program ID that the rules give to a client certificate registers with that certificate, and neither without it, nor with one of the same CA that only looks like it, nor by a cancel that lacks it
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/tls.inc'; tolvex_tls_skip(); ?>
--FILE--
<?php
require __DIR__ . '/tls.inc';
$certs = tolvex_tls_certificates();
$rules = tolvex_tls_certificates() . '/rules.json';
// Only the certificate with the name client.test may register TVXCERT programs:
// the loopback address alone does not.
file_put_contents($rules, json_encode(['programs' => [
    ['program' => 'TVXCERT_*', 'register' => ['certificates' => ['client.test']]],
]]));
$gateway = tolvex_tls_partner('partner', ['--tls-ca', "$certs/ca.pem", '--gateway-rules', $rules]);
$port = $gateway['port'];
$program = 'TVXCERT_' . getmypid();
$tls = ['--tls', '--tls-ca', "$certs/ca.pem"];
$message = fn() => preg_match('/^Message.*$/m', error_get_last()['message'] ?? '', $m) ? trim($m[0]) : '';

echo "-- TLS without a client certificate\n";
var_dump(@tolvex_server_accept(array_merge(['srv', '-a', $program, '-g', '127.0.0.1', '-x', $port], $tls)));
echo $message(), "\n";

echo "-- TLS with a certificate of the same CA whose names only look like client.test\n";
// Its CN, email and URI are client.test, its DNS name client.test<NUL>.evil.example.
var_dump(@tolvex_server_accept(array_merge(['srv', '-a', $program, '-g', '127.0.0.1', '-x', $port], $tls,
                                           ['--tls-cert', "$certs/rogue.pem", '--tls-key', "$certs/rogue.key"])));
echo $message(), "\n";

echo "-- TLS with the certificate the rules name\n";
$server = tolvex_server_accept(array_merge(['srv', '-a', $program, '-g', '127.0.0.1', '-x', $port], $tls,
                                           ['--tls-cert', "$certs/client.pem", '--tls-key', "$certs/client.key"]));
var_dump(is_resource($server));
echo "registered: ", tolvex_server_register_check($program, '127.0.0.1', $port)['ntotal'], "\n";

echo "-- a cancel from the same address without the certificate\n";
var_dump(@tolvex_server_register_cancel($program, '127.0.0.1', $port) === TOLVEX_FAILURE);
echo $message(), "\n";
echo "still registered: ", tolvex_server_register_check($program, '127.0.0.1', $port)['ntotal'], "\n";

echo "-- logged, with the certificate that registered\n";
preg_match_all("/^.*$program.*$/m", file_get_contents($gateway['dir'] . '/partner.log'), $lines);
echo str_replace($program, 'PROGRAM', implode("\n", $lines[0])), "\n";
?>
--EXPECTF--
-- TLS without a client certificate
bool(false)
Message : the gateway rules do not allow 127.0.0.1 to register program ID TVXCERT_%d
-- TLS with a certificate of the same CA whose names only look like client.test
bool(false)
Message : the gateway rules do not allow 127.0.0.1 to register program ID TVXCERT_%d
-- TLS with the certificate the rules name
bool(true)
registered: 1
-- a cancel from the same address without the certificate
bool(true)
Message%s: %s
still registered: 1
-- logged, with the certificate that registered
rfc-partner: registration of program ID PROGRAM from 127.0.0.1 refused by the gateway rules
rfc-partner: registration of program ID PROGRAM from 127.0.0.1 with certificate CN=client.test refused by the gateway rules
rfc-partner: server program registered under PROGRAM from 127.0.0.1 with certificate CN=tolvex-client,O=tolvex tests
rfc-partner: cancel of the registrations of PROGRAM from 127.0.0.1 refused by the gateway rules
