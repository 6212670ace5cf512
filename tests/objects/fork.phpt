--TEST--
After pcntl_fork() only the process that opened a connection sends on it: the other refuses and sends nothing, and the opener's connections keep working
--EXTENSIONS--
tolvex
pcntl
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_port(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
use Tolvex\Connection;

$login = tolvex_test_login();
$none = ['I_EXCEPTION' => ''];
$conn = new Connection($login);
$kept = Connection::persistent($login);
$res = tolvex_open($login);
$f = tolvex_function_define($res, 'Z_RAISE', tolvex_def_raise());
tolvex_import($f, 'I_EXCEPTION', '');
$conn->call('Z_RAISE', $none);  // its interface is cached now
// A call in flight and a pool's connection, both the parent's.
$pool = new Tolvex\Pool($login, 1);
$pool->call('Z_RAISE', $none);
$flying = (new Connection($login))->callAsync('Z_SLEEP', ['I_SECONDS' => 0]);
$before = [$conn->attributes()['CPIC_convid'], $kept->attributes()['CPIC_convid'], tolvex_attributes($res)['CPIC_convid']];

$out = tempnam(sys_get_temp_dir(), 'tolvex-fork');
$pid = pcntl_fork();
if ($pid === 0) {
    $lines = [];
    $try = function (string $what, callable $f) use (&$lines) {
        try {
            $r = @$f();
            $lines[] = "$what: " . var_export($r, true) . (error_get_last() ? ' / ' . error_get_last()['message'] : '');
        } catch (Throwable $e) {
            $lines[] = "$what: " . get_class($e) . ': ' . $e->getMessage();
        }
        error_clear_last();
    };
    $try('call', fn() => $conn->call('Z_RAISE', $none));
    $try('discovery', fn() => $conn->function('Z_ECHO_STRUCT'));
    $try('transaction', fn() => $conn->transaction());
    $try('persistent', fn() => $kept->call('Z_RAISE', $none));
    $try('persistent again', fn() => Connection::persistent($login)->isPersistent());
    $try('tolvex_call_and_receive', fn() => tolvex_call_and_receive($f));
    $try('tolvex_attributes', fn() => tolvex_attributes($res));
    $try('wait for the parent\'s call', fn() => $flying->wait());
    $try('a pool replaces the parent\'s connection', fn() => $pool->call('Z_RAISE', $none)['E_RESULT']);
    $try('a connection of its own', fn() => (new Connection($login))->call('Z_RAISE', $none));
    file_put_contents($out, implode("\n", $lines) . "\n");
    exit(0);  // the shutdown closes nothing of the parent's
}
pcntl_waitpid($pid, $status);
echo str_replace(tolvex_foreign_text(), 'REFUSED', file_get_contents($out));
unlink($out);
function tolvex_foreign_text(): string {
    return 'The connection was opened by another process (before a fork): nothing is sent on it; open a connection in this process';
}

echo "-- the parent's connections are its own still\n";
echo json_encode($conn->call('Z_RAISE', $none)), ' ', json_encode($kept->call('Z_RAISE', $none)), ' ',
     tolvex_call_and_receive($f), ' ', tolvex_export($f, 'E_RESULT'), "\n";
echo json_encode($flying->wait()), ' ', json_encode($pool->call('Z_RAISE', $none)), "\n";
$after = [$conn->attributes()['CPIC_convid'], $kept->attributes()['CPIC_convid'], tolvex_attributes($res)['CPIC_convid']];
var_dump($after === $before);
?>
--EXPECT--
call: Tolvex\CommunicationException: REFUSED
discovery: Tolvex\CommunicationException: REFUSED
transaction: Tolvex\CommunicationException: REFUSED
persistent: Tolvex\CommunicationException: REFUSED
persistent again: true
tolvex_call_and_receive: -1 / tolvex_call_and_receive(): REFUSED
tolvex_attributes: false / tolvex_attributes(): REFUSED
wait for the parent's call: Tolvex\CommunicationException: Z_SLEEP: REFUSED
a pool replaces the parent's connection: 'NO EXCEPTION'
a connection of its own: array (
  'E_RESULT' => 'NO EXCEPTION',
)
-- the parent's connections are its own still
{"E_RESULT":"NO EXCEPTION"} {"E_RESULT":"NO EXCEPTION"} 0 NO EXCEPTION
{"E_SLEPT":0} {"E_RESULT":"NO EXCEPTION"}
bool(true)
