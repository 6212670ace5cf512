--TEST--
Tolvex\Connection::persistent: a kept connection is pinged only after tolvex.persistent_check_after idle seconds, and one its partner closed is replaced without a ping
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
use Tolvex\Connection;

$dir = sys_get_temp_dir() . '/tolvex-check-' . getmypid() . '-' . bin2hex(random_bytes(3));
mkdir($dir);
$partner = tolvex_test_own_partner(['--log-calls', "$dir/calls.jsonl"], $dir);
$port = $partner[1];
$login = ['ASHOST' => '127.0.0.1', 'PORT' => $port, 'CLIENT' => getenv('TOLVEX_CLIENT'),
          'USER' => getenv('TOLVEX_USER'), 'PASSWD' => getenv('TOLVEX_PASSWD'), 'LANG' => 'EN'];
$pings = fn() => substr_count((string) @file_get_contents("$dir/calls.jsonl"), '"function":"RFC_PING"');

// Each use takes the kept connection from the pool; its end hands it back.
$use = function (array $login) {
    $c = Connection::persistent($login);
    $c->call('Z_RAISE', ['I_EXCEPTION' => '']);
    return $c->attributes()['CPIC_convid'];
};

echo "-- reused at once: no ping\n";
$ids = [];
for ($i = 0; $i < 5; $i++) $ids[] = $use($login);
var_dump(count(array_unique($ids)), $pings());

echo "-- the partner restarted: the closed connection is replaced, still without a ping\n";
tolvex_test_stop_own_partner($partner, false);
$partner = tolvex_test_own_partner(['--log-calls', "$dir/calls.jsonl"], $dir, $port);
$logons = fn() => substr_count(file_get_contents("$dir/partner.log"), 'logged on');
$before = $logons();
$after = $use($login);
var_dump($logons() - $before, $use($login) === $after, $pings());

echo "-- tolvex.persistent_check_after=0: every reuse is checked\n";
$script = "$dir/reuse.php";
file_put_contents($script, '<?php $login = json_decode($argv[1], true);
for ($i = 0; $i < 3; $i++) { $c = Tolvex\Connection::persistent($login); $c->call("Z_RAISE", ["I_EXCEPTION" => ""]); unset($c); }
echo "done\n";');
passthru(escapeshellarg(PHP_BINARY) . ' -n -d extension=' . escapeshellarg(tolvex_test_module()) .
         ' -d tolvex.persistent_check_after=0 ' . escapeshellarg($script) . ' ' . escapeshellarg(json_encode($login)));
var_dump($pings());

echo "-- a negative setting is refused at start-up\n";
$said = shell_exec(escapeshellarg(PHP_BINARY) . ' -n -d display_startup_errors=1 -d extension=' . escapeshellarg(tolvex_test_module()) .
         ' -d tolvex.persistent_check_after=-5 -d tolvex.cached_interfaces=-1' .
         ' -r ' . escapeshellarg('echo ini_get("tolvex.persistent_check_after"), " ", ini_get("tolvex.cached_interfaces"), "\n";') . ' 2>&1');
echo preg_replace(['/^\s*\n/m', '/ in Unknown on line 0/'], '', $said);
tolvex_test_stop_own_partner($partner);
?>
--EXPECT--
-- reused at once: no ping
int(1)
int(0)
-- the partner restarted: the closed connection is replaced, still without a ping
int(1)
bool(true)
int(0)
-- tolvex.persistent_check_after=0: every reuse is checked
done
int(2)
-- a negative setting is refused at start-up
Warning: PHP Startup: tolvex.cached_interfaces must be 0 or more, not -1: the default is kept
Warning: PHP Startup: tolvex.persistent_check_after must be 0 or more, not -5: the default is kept
60 512
