--TEST--
Tolvex\Connection::persistent: kept across requests of PHP's built-in web server, never shared between logins, checked on reuse, limited
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';

$partner = tolvex_test_own_partner();
[, $port, $dir] = $partner;
// A free port for the web server, one worker process.
$probe = stream_socket_server('tcp://127.0.0.1:0');
$web = explode(':', stream_socket_get_name($probe, false))[1];
fclose($probe);
$server = proc_open([PHP_BINARY, '-n', '-d', 'extension=' . tolvex_test_module(), '-d', 'tolvex.max_persistent=2',
                     '-S', "127.0.0.1:$web", __DIR__ . '/persistent_app.inc'],
                    [0 => ['pipe', 'r'], 1 => ['file', "$dir/web.out", 'a'], 2 => ['file', "$dir/web.err", 'a']], $pipes);
function request(string $web, array $query): array {
    for ($i = 0; $i < 100; $i++) {
        $body = @file_get_contents("http://127.0.0.1:$web/?" . http_build_query($query));
        if ($body !== false) return json_decode($body, true);
        usleep(50000);  // the web server is still starting
    }
    return ['failed' => true];
}

$a1 = request($web, ['port' => $port]);
$a2 = request($web, ['port' => $port]);
$b1 = request($web, ['port' => $port, 'user' => 'special']);
$a3 = request($web, ['port' => $port]);
var_dump($a1['persistent'], $a1['kept']);
echo "the same login gets the same connection: ", var_export($a2['conversation'] === $a1['conversation'] && $a3['conversation'] === $a1['conversation'], true), "\n";
echo "another user gets its own: ", var_export($b1['conversation'] !== $a1['conversation'], true), ' ', $b1['user'], ' ', $b1['kept'], "\n";

echo "-- the limit: a third login is served by a connection of its own request\n";
$c1 = request($web, ['port' => $port, 'lang' => 'DE']);
var_dump($c1['persistent'], $c1['kept'], $c1['conversation'] !== $a1['conversation']);

echo "-- tolvex_close is refused\n";
$r = request($web, ['port' => $port, 'close' => 1]);
var_dump($r['tolvex_close'], $r['warning'], $r['conversation'] === $a1['conversation']);

echo "-- a kept connection that is gone is replaced\n";
// Logons the partner saw (its log outlives the restart).
$logons = fn() => substr_count(file_get_contents("$dir/partner.log"), 'logged on');
tolvex_test_stop_own_partner($partner, false);
$partner = tolvex_test_own_partner([], $dir, $port);
$before = $logons();
$a4 = request($web, ['port' => $port]);
var_dump($a4['persistent'], $logons() - $before, $a4['kept']);
$a5 = request($web, ['port' => $port]);
var_dump($a5['conversation'] === $a4['conversation'], $logons() - $before);

echo "-- close() ends a kept connection for good\n";
$d = request($web, ['port' => $port, 'drop' => 1]);
var_dump($d['kept']);
$a6 = request($web, ['port' => $port]);
var_dump($logons() - $before, $a6['kept']);

proc_terminate($server);
proc_close($server);
echo preg_replace('/^.*(Accepted|Closing|Development Server|\[200\]:).*\n/m', '', file_get_contents("$dir/web.err"));
tolvex_test_stop_own_partner($partner);
?>
--EXPECT--
bool(true)
int(1)
the same login gets the same connection: true
another user gets its own: true SPECIAL 2
-- the limit: a third login is served by a connection of its own request
bool(false)
int(2)
bool(true)
-- tolvex_close is refused
bool(false)
string(111) "tolvex_close(): A persistent connection stays open for later requests: close it with Tolvex\Connection::close()"
bool(true)
-- a kept connection that is gone is replaced
bool(true)
int(1)
int(2)
bool(true)
int(1)
-- close() ends a kept connection for good
int(1)
int(2)
int(2)
