--TEST--
rfc-partner --gateway-rules: registrations, cancels and gateway callers refused by the rules, a named user checked, the file checked
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/partner.inc'; tolvex_own_partner_skip(); ?>
--FILE--
<?php
require __DIR__ . '/partner.inc';
tolvex_test_partner_work();
$rules = sys_get_temp_dir() . '/tolvex-gateway-rules-' . getmypid() . '.json';
// Loopback may register TVXOPEN programs, and only a logged-on user may call
// them; nobody may register TVXDENIED ones.
file_put_contents($rules, json_encode(['programs' => [
    ['program' => 'TVXDENIED_*', 'register' => ['addresses' => []]],
    ['program' => 'TVXOPEN_*', 'register' => ['addresses' => ['127.0.0.1']],
     'call' => ['users' => [getenv('TOLVEX_USER')]]],
]]));
$partner = tolvex_own_partner(['--gateway-rules', $rules]);
$port = $partner['port'];
// The warning's "Message" line.
$message = fn() => preg_match('/^Message.*$/m', error_get_last()['message'], $m) ? trim($m[0]) : '';

echo "-- a registration the rules refuse is an error at the server program\n";
var_dump(@tolvex_server_accept("rogue -a TVXDENIED_1 -g 127.0.0.1 -x $port"));
echo $message(), "\n";
var_dump(@tolvex_server_register_cancel('TVXDENIED_1', '127.0.0.1', $port) === TOLVEX_FAILURE);

echo "-- a registered program that only a logged-on user may call\n";
$server = tolvex_server_accept("allowed -a TVXOPEN_1 -g 127.0.0.1 -x $port");
var_dump(is_resource($server));
$gateway = ['GWHOST' => '127.0.0.1', 'GWSERV' => $port, 'TPNAME' => 'TVXOPEN_1'];
var_dump(@tolvex_open($gateway));
echo $message(), "\n";
var_dump(@tolvex_open($gateway + ['USER' => 'NOBODY']));
echo $message(), "\n";
$named = $gateway + ['USER' => getenv('TOLVEX_USER'), 'CLIENT' => getenv('TOLVEX_CLIENT')];
var_dump(@tolvex_open($named + ['PASSWD' => 'wrong']));
echo $message(), "\n";
$caller = tolvex_open($named + ['PASSWD' => getenv('TOLVEX_PASSWD')]);
var_dump(is_resource($caller));
echo "the registrant cancels: ", json_encode(tolvex_server_register_cancel('TVXOPEN_1', '127.0.0.1', $port)), "\n";

$log = file_get_contents($partner['dir'] . '/partner.log');
echo "logged: ", preg_match_all('/refused by the gateway rules/', $log), " refusals\n";

echo "-- without a rules file the partner says what it allows\n";
$plain = tolvex_own_partner([]);
for ($i = 0; $i < 100 && !str_contains((string) @file_get_contents($plain['dir'] . '/partner.log'), 'gateway rules'); $i++) usleep(20000);
echo file_get_contents($plain['dir'] . '/partner.log');

echo "-- the rules file is checked, an unknown key named\n";
[$rc, $out, $err] = tolvex_run_partner(['--check', $rules]);
echo $rc, ' ', str_replace($rules, 'RULES', $out);
file_put_contents($rules, '{"programs": [{"program": "P", "call": {"adresses": ["127.0.0.1"]}}]}');
[$rc, $out, $err] = tolvex_run_partner(['--check', $rules]);
echo $rc, ' ', str_replace($rules, 'RULES', $err);
unlink($rules);
?>
--EXPECT--
-- a registration the rules refuse is an error at the server program
bool(false)
Message : the gateway rules do not allow 127.0.0.1 to register program ID TVXDENIED_1
bool(true)
-- a registered program that only a logged-on user may call
bool(true)
bool(false)
Message  : the gateway rules do not allow 127.0.0.1 to call program ID TVXOPEN_1
bool(false)
Message  : Name or password is incorrect (repeat logon) for user NOBODY (a user named at the gateway needs CLIENT and PASSWD)
bool(false)
Message  : Name or password is incorrect (repeat logon) for user DEVELOPER in client 001
bool(true)
the registrant cancels: {"ntotal":1,"ncancel":1}
logged: 3 refusals
-- without a rules file the partner says what it allows
rfc-partner: no gateway rules file: server programs may register, and callers reach them, from loopback only
-- the rules file is checked, an unknown key named
0 RULES: ok, gateway rules file, 2 program entries
1 rfc-partner: gateway rules file RULES: entry 1 (program P), "call": unknown key "adresses"