--TEST--
TLS: with TLS=1 the password never crosses the network in clear; without it, it does
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/tls.inc'; tolvex_tls_skip(); ?>
--FILE--
<?php
require __DIR__ . '/tls.inc';
$certs = tolvex_tls_certificates();
$partner = tolvex_tls_partner();
$proxy = tolvex_recording_proxy($partner);
$password = getenv('TOLVEX_PASSWD');
$through_proxy = ['PORT' => $proxy['port']];

// A whole session over TLS: logon, a call with data, close.
$conn = tolvex_open(array_merge(tolvex_tls_login($partner, ['TLS' => '1', 'TLS_CA' => "$certs/ca.pem"]), $through_proxy));
var_dump(is_resource($conn));
$f = tolvex_function_discover($conn, 'Z_ECHO_SCALARS');
tolvex_import($f, 'I_CHAR', 'MARKER-007');
var_dump(tolvex_call_and_receive($f), tolvex_export($f, 'E_CHAR'));
tolvex_close($conn);
$tls = tolvex_captured($proxy);
echo "captured over TLS: ", strlen($tls) > 1000 ? "many bytes" : strlen($tls), "\n";
var_dump(strpos($tls, $password), strpos($tls, 'MARKER-007'), strpos($tls, 'TVX1'));

// The same logon without TLS: the password is in what crossed.
$conn = tolvex_open(array_merge(tolvex_tls_login($partner), $through_proxy));
var_dump(is_resource($conn));
tolvex_close($conn);
$plain = substr(tolvex_captured($proxy), strlen($tls));
var_dump(strpos($plain, $password) !== false);
?>
--EXPECT--
bool(true)
int(0)
string(10) "MARKER-007"
captured over TLS: many bytes
bool(false)
bool(false)
bool(false)
bool(true)
bool(true)
