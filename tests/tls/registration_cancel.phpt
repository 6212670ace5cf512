--TEST--
Server::registrationStatus() and cancelRegistration() take the login and TLS keys: a user named under cancel ends registrations, a program registered with a certificate is cancelled with it, unknown keys are refused
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/tls.inc'; tolvex_tls_skip(); ?>
--FILE--
<?php
require __DIR__ . '/tls.inc';
use Tolvex\Server;

$certs = tolvex_tls_certificates();
$rules = "$certs/rules.json";
// The certificate client.test registers TVXREG programs; the user SPECIAL may
// cancel them; nobody else may.
tolvex_test_partner_work();
file_put_contents($rules, json_encode(['programs' => [
    ['program' => 'TVXREG_*', 'register' => ['certificates' => ['client.test']],
     'cancel' => ['users' => [getenv('TOLVEX_SPECIAL_USER')]]],
]]));
$partner = tolvex_tls_partner('partner', ['--tls-ca', "$certs/ca.pem", '--gateway-rules', $rules]);
$port = $partner['port'];
$program = 'TVXREG_' . getmypid();
$register = fn() => tolvex_server_accept(['srv', '-a', $program, '-g', '127.0.0.1', '-x', $port, '--tls',
                                          '--tls-ca', "$certs/ca.pem", '--tls-cert', "$certs/client.pem",
                                          '--tls-key', "$certs/client.key"]);
$gateway = ['GWHOST' => '127.0.0.1', 'GWSERV' => $port];
$user = fn(string $name, string $password) => ['USER' => $name, 'CLIENT' => getenv('TOLVEX_CLIENT'),
                                               'PASSWD' => $password];
$special = $user(getenv('TOLVEX_SPECIAL_USER'), getenv('TOLVEX_SPECIAL_PASSWD'));
$certificate = ['TLS' => '1', 'TLS_CA' => "$certs/ca.pem", 'TLS_CERT' => "$certs/client.pem",
                'TLS_KEY' => "$certs/client.key"];
function attempt(callable $f): string {
    try {
        return json_encode($f());
    } catch (Tolvex\Exception $e) {
        return get_class($e) . ' [' . $e->getKey() . '] ' . str_replace($GLOBALS['program'], 'PROGRAM', $e->getMessage());
    }
}

$server = $register();
var_dump(is_resource($server));
echo "-- asked as a logged-on user, over TLS\n";
echo attempt(fn() => Server::registrationStatus($gateway + $special + ['TLS' => '1', 'TLS_CA' => "$certs/ca.pem"], $program)), "\n";

echo "-- refused: neither registrant nor a user named under cancel\n";
echo attempt(fn() => Server::cancelRegistration($gateway, $program)), "\n";
echo attempt(fn() => Server::cancelRegistration($gateway + $user(getenv('TOLVEX_USER'), getenv('TOLVEX_PASSWD')), $program)), "\n";
echo attempt(fn() => Server::cancelRegistration($gateway + $user(getenv('TOLVEX_SPECIAL_USER'), 'wrong'), $program)), "\n";
echo "-- refused before anything is sent: keys it does not take\n";
echo attempt(fn() => Server::cancelRegistration($gateway + ['BOGUS' => 'x'], $program)), "\n";
echo attempt(fn() => Server::cancelRegistration($gateway + ['ASHOST' => '127.0.0.1'], $program)), "\n";
echo attempt(fn() => Server::cancelRegistration($gateway + ['PASSWD' => 'x'], $program)), "\n";
echo attempt(fn() => Server::registrationStatus($gateway + ['TLS_CA' => "$certs/ca.pem"], $program)), "\n";
echo attempt(fn() => Server::registrationStatus(['GWHOST' => '127.0.0.1'], $program)), "\n";
echo "still registered: ", Server::registrationStatus($gateway, $program)['total'], "\n";

echo "-- the registrant's certificate cancels its registration\n";
echo attempt(fn() => Server::cancelRegistration($gateway + $certificate, $program)), "\n";
echo "registered: ", Server::registrationStatus($gateway, $program)['total'], "\n";

echo "-- the user named under cancel ends every registration\n";
$servers = [$register(), $register()];
echo "registered: ", Server::registrationStatus($gateway, $program)['total'], "\n";
echo attempt(fn() => Server::cancelRegistration($gateway + $special, $program)), "\n";
echo "registered: ", Server::registrationStatus($gateway, $program)['total'], "\n";

echo "-- the procedural function keeps its arguments\n";
var_dump(tolvex_server_register_check($program, '127.0.0.1', $port));
echo "-- logged\n";
preg_match_all("/^.*(cancel|logged on).*$/m", file_get_contents($partner['dir'] . '/partner.log'), $lines);
echo str_replace($program, 'PROGRAM', implode("\n", $lines[0])), "\n";
?>
--EXPECTF--
bool(true)
-- asked as a logged-on user, over TLS
{"total":1,"initialising":1,"ready":0,"busy":0}
-- refused: neither registrant nor a user named under cancel
Tolvex\LogonException [RFC_ERROR_LOGON_FAILURE] Cancelling the registrations of 'PROGRAM' failed: the gateway rules do not allow 127.0.0.1 to cancel registrations of program ID PROGRAM
Tolvex\LogonException [RFC_ERROR_LOGON_FAILURE] Cancelling the registrations of 'PROGRAM' failed: the gateway rules do not allow user DEVELOPER from 127.0.0.1 to cancel registrations of program ID PROGRAM
Tolvex\LogonException [RFC_ERROR_LOGON_FAILURE] Cancelling the registrations of 'PROGRAM' failed: Name or password is incorrect (repeat logon)%s
-- refused before anything is sent: keys it does not take
Tolvex\ValueException [RFC_INVALID_PARAMETER] Cancelling the registrations of 'PROGRAM' failed: connect string: unknown keyword BOGUS
Tolvex\ValueException [RFC_INVALID_PARAMETER] Cancelling the registrations of 'PROGRAM' failed: connect string: ASHOST is not taken by a registration query (it takes GWHOST, GWSERV, USER, PASSWD, CLIENT, LANG, TIMEOUT, TRACE and the TLS keys)
Tolvex\ValueException [RFC_INVALID_PARAMETER] Cancelling the registrations of 'PROGRAM' failed: connect string: PASSWD needs USER
Tolvex\ValueException [RFC_INVALID_PARAMETER] The registration query of 'PROGRAM' failed: connect string: TLS_CA needs TLS=1
Tolvex\ValueException [RFC_INVALID_PARAMETER] The gateway is given as ['GWHOST' => ..., 'GWSERV' => ...]
still registered: 1
-- the registrant's certificate cancels its registration
1
registered: 0
-- the user named under cancel ends every registration
registered: 2
2
registered: 0
-- the procedural function keeps its arguments
array(4) {
  ["ntotal"]=>
  int(0)
  ["ninit"]=>
  int(0)
  ["nready"]=>
  int(0)
  ["nbusy"]=>
  int(0)
}
-- logged
rfc-partner: user SPECIAL logged on in client 001
rfc-partner: cancel of the registrations of PROGRAM from 127.0.0.1 refused by the gateway rules
rfc-partner: user DEVELOPER logged on in client 001
rfc-partner: cancel of the registrations of PROGRAM from user DEVELOPER from 127.0.0.1 refused by the gateway rules
rfc-partner: registrations of PROGRAM cancelled from 127.0.0.1: 1
rfc-partner: user SPECIAL logged on in client 001
rfc-partner: registrations of PROGRAM cancelled from 127.0.0.1: 2
