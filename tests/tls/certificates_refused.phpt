--TEST--
TLS: a certificate of another CA, a wrong host name, a plain login at a partner that requires TLS, and TLS keys without TLS=1 are refused with a clear error
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/tls.inc'; tolvex_tls_skip(); ?>
--FILE--
<?php
require __DIR__ . '/tls.inc';
$certs = tolvex_tls_certificates();
$trusted = tolvex_tls_partner('partner', ['--require-tls']);
$untrusted = tolvex_tls_partner('other');
$plain = tolvex_own_partner([]);
$tls = ['TLS' => '1', 'TLS_CA' => "$certs/ca.pem"];

$cases = [
    'a certificate of another CA' => tolvex_tls_login($untrusted, $tls),
    'a wrong host name' => ['ASHOST' => 'localhost'] + tolvex_tls_login($trusted, $tls),
    'TLS at a partner without a certificate' => tolvex_tls_login($plain, $tls),
    'a plain login where TLS is required' => tolvex_tls_login($trusted),
    'a TLS key without TLS=1' => tolvex_tls_login($trusted, ['TLS_CA' => "$certs/ca.pem"]),
    'a CA file that is none' => tolvex_tls_login($trusted, ['TLS' => '1', 'TLS_CA' => __FILE__]),
];
foreach ($cases as $name => $login) {
    echo "-- $name\n";
    var_dump(tolvex_open($login));
}
echo "-- the same partner, rightly: ";
$conn = tolvex_open(tolvex_tls_login($trusted, $tls));
var_dump(tolvex_attributes($conn)['partner_host'] ?? is_resource($conn));
// Without a check (for tests only) the untrusted certificate is taken.
var_dump(is_resource(tolvex_open(tolvex_tls_login($untrusted, ['TLS' => '1', 'TLS_VERIFY' => '0']))));

// A partner told to require TLS, or to use a key that is not its certificate's, does not start.
foreach ([['--require-tls'], ['--tls-cert', "$certs/partner.pem", '--tls-key', "$certs/other.key"]] as $flags) {
    [$rc, , $err] = tolvex_run_partner(array_merge(['--users', getenv('PARTNER_WORK') . '/users.json'], $flags));
    echo $rc !== 0 ? "refused" : "started", ": ", strtok($err, "\n"), "\n";
}
?>
--EXPECTF--
-- a certificate of another CA

Warning: tolvex_open(): RFC Error Info :
Group    : 102
Key      : RFC_ERROR_COMMUNICATION
Message  : TLS with partner 127.0.0.1 failed: the partner's certificate is refused: unable to get local issuer certificate
 in %s on line %d
bool(false)
-- a wrong host name

Warning: tolvex_open(): RFC Error Info :
Group    : 102
Key      : RFC_ERROR_COMMUNICATION
Message  : TLS with partner localhost failed: the partner's certificate is refused: hostname mismatch
 in %s on line %d
bool(false)
-- TLS at a partner without a certificate

Warning: tolvex_open(): RFC Error Info :
Group    : 102
Key      : RFC_ERROR_COMMUNICATION
Message  : TLS with partner 127.0.0.1 failed: the partner ended the connection (does it serve TLS? it needs --tls-cert and --tls-key)
 in %s on line %d
bool(false)
-- a plain login where TLS is required

Warning: tolvex_open(): RFC Error Info :
Group    : 102
Key      : RFC_ERROR_COMMUNICATION
Message  : this partner takes TLS connections only: add TLS=1 to the login (and TLS_CA with the CA's file)
 in %s on line %d
bool(false)
-- a TLS key without TLS=1

Warning: tolvex_open(): RFC Error Info :
Group    : 101
Key      : RFC_INVALID_PARAMETER
Message  : connect string: TLS_CA needs TLS=1
 in %s on line %d
bool(false)
-- a CA file that is none

Warning: tolvex_open(): RFC Error Info :
Group    : 101
Key      : RFC_INVALID_PARAMETER
Message  : TLS for partner 127.0.0.1: TLS_CA %s cannot be used: %s
 in %s on line %d
bool(false)
-- the same partner, rightly: %s
bool(true)
refused: %s--require-tls needs --tls-cert and --tls-key
refused: %s--tls-key %s/other.key cannot be used: %s
