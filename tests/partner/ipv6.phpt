--TEST--
rfc-partner on IPv6: it listens on ::1, clients log on to ASHOST ::1 and [::1], server programs register at -g [::1], and gateway rules name IPv6 addresses
--EXTENSIONS--
tolvex
--SKIPIF--
<?php
require __DIR__ . '/partner.inc';
tolvex_own_partner_skip();
$probe = @stream_socket_server('tcp://[::1]:0');
if (!$probe) die("skip this machine has no IPv6 loopback address (::1) to listen on\n");
?>
--FILE--
<?php
require __DIR__ . '/partner.inc';
tolvex_test_partner_work();
$rules = sys_get_temp_dir() . '/tolvex-ipv6-rules-' . getmypid() . '.json';
file_put_contents($rules, json_encode(['programs' => [
    ['program' => 'TVX6_*', 'register' => ['addresses' => ['::1/128']], 'call' => ['addresses' => ['::1']]],
    ['program' => 'TVX4_*', 'register' => ['addresses' => ['127.0.0.0/8']]],
]]));
$partner = tolvex_own_partner(['--host', '::1', '--gateway-rules', $rules]);
$port = $partner['port'];
$message = fn() => preg_match('/^Message.*$/m', error_get_last()['message'] ?? '', $m) ? trim($m[0]) : '';

foreach (['::1', '[::1]'] as $host) {
    echo "-- ASHOST $host\n";
    $conn = tolvex_open(['ASHOST' => $host] + tolvex_own_login($partner));
    var_dump(is_resource($conn));
    echo tolvex_attributes($conn)['user'], "\n";
    tolvex_close($conn);
}

echo "-- a server program registers at -g [::1], and the rules know it by its IPv6 address\n";
$server = tolvex_server_accept("srv6 -a TVX6_1 -g [::1] -x $port");
var_dump(is_resource($server));
echo "registered: ", tolvex_server_register_check('TVX6_1', '::1', $port)['ntotal'], "\n";
var_dump(@tolvex_server_accept("srv4 -a TVX4_1 -g ::1 -x $port"));
echo $message(), "\n";

preg_match_all('/^.*(registered under|registration of).*$/m', file_get_contents($partner['dir'] . '/partner.log'), $lines);
echo implode("\n", $lines[0]), "\n";
unlink($rules);
?>
--EXPECTF--
-- ASHOST ::1
bool(true)
%s
-- ASHOST [::1]
bool(true)
%s
-- a server program registers at -g [::1], and the rules know it by its IPv6 address
bool(true)
registered: 1
bool(false)
Message : the gateway rules do not allow ::1 to register program ID TVX4_1
rfc-partner: server program registered under TVX6_1 from ::1
rfc-partner: registration of program ID TVX4_1 from ::1 refused by the gateway rules
