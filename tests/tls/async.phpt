--TEST--
TLS: calls in flight over TLS end as the same calls made one by one, answers of many records included
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/tls.inc'; tolvex_tls_skip(); ?>
--FILE--
<?php
require __DIR__ . '/tls.inc';
use Tolvex\{Connection, PendingCall, Pool};

$certs = tolvex_tls_certificates();
$partner = tolvex_tls_partner();
$login = tolvex_tls_login($partner, ['TLS' => '1', 'TLS_CA' => "$certs/ca.pem"]);
// An answer of many TLS records beside small ones.
$items = [];
for ($i = 0; $i < 2000; $i++) $items[] = ['NAME' => "item $i", 'QTY' => $i, 'PRICE' => '1.50'];
$calls = [
    'rows' => ['Z_TABLE_TRANSFORM', ['I_FACTOR' => 2, 'T_ITEMS' => $items]],
    'raised' => ['Z_RAISE', ['I_EXCEPTION' => 'NOT_FOUND']],
    'slept' => ['Z_SLEEP', ['I_SECONDS' => 0]],
    'ok' => ['Z_RAISE', ['I_EXCEPTION' => '']],
];
$outcome = function (callable $f): string {
    try {
        return md5(json_encode($f()));
    } catch (Tolvex\Exception $e) {
        return get_class($e) . ' ' . $e->getMessage();
    }
};
$one = new Connection($login);
$sync = [];
foreach ($calls as $k => [$f, $p]) $sync[$k] = $outcome(fn() => $one->call($f, $p));

$pending = [];
foreach ($calls as $k => [$f, $p]) $pending[$k] = (new Connection($login))->callAsync($f, $p);
$outcome(fn() => PendingCall::all($pending));
foreach ($pending as $k => $call) {
    echo $k, ': ', $outcome(fn() => $call->wait()) === $sync[$k] ? 'same' : 'DIFFERENT', "\n";
}
// isDone() alone, as a loop that does other work between looks: it reads
// the records that have arrived and turns true once the answer is whole.
$polled = [];
foreach ($calls as $k => [$f, $p]) $polled[$k] = (new Connection($login))->callAsync($f, $p);
$start = microtime(true);
while (array_filter($polled, fn($call) => !$call->isDone()) && microtime(true) - $start < 10) usleep(1000);
foreach ($polled as $k => $call) {
    echo "$k polled: ", $call->isDone() && $outcome(fn() => $call->wait(0)) === $sync[$k] ? 'same' : 'DIFFERENT', "\n";
}
$pool = new Pool($login, 2);
$rows = $pool->map('Z_TABLE_TRANSFORM', array_fill(0, 5, ['I_FACTOR' => 2, 'T_ITEMS' => $items]));
echo 'pool: ', count(array_unique(array_map(fn($r) => md5(json_encode($r)), $rows))), ' distinct of ', count($rows),
     ', ', md5(json_encode($rows[0])) === $sync['rows'] ? 'same' : 'DIFFERENT', "\n";
?>
--EXPECT--
rows: same
raised: same
slept: same
ok: same
rows polled: same
raised polled: same
slept polled: same
ok polled: same
pool: 1 distinct of 5, same
