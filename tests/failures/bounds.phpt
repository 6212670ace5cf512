--TEST--
Failures: TIMEOUT and 'timeout' bound a whole operation (an open, a call with its discovery, a call in flight, a commit); a partner that stops refuses the calls it holds; the descriptor limit is named; a login key given twice and a server without its program ID or gateway are refused
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
require __DIR__ . '/../tolvex_server.inc';
use Tolvex\Connection;

function outcome(callable $f, ?float &$seconds = null): string {
    $started = microtime(true);
    try {
        $f();
        $text = 'no failure';
    } catch (Tolvex\Exception $e) {
        $text = sprintf('%s [%s] %s mayHaveRun=%s: %s', get_class($e), $e->getKey(), $e->getKind(),
                        var_export($e->mayHaveRun(), true), preg_replace('/:\d{4,5}\b/', ':PORT', $e->getMessage()));
    } catch (ValueError $e) {
        $text = get_class($e) . ': ' . $e->getMessage();
    }
    $seconds = microtime(true) - $started;
    return $text;
}

echo "-- a partner 1.5 s away: a first call with its discovery keeps to TIMEOUT=2 as a whole\n";
$far = tolvex_test_own_partner(['--latency-ms', '1500']);
$login = tolvex_test_login(['PORT' => $far[1], 'TIMEOUT' => '2']);
echo outcome(fn() => (new Connection($login))->call('Z_SLEEP', ['I_SECONDS' => 0]), $took), "\n";
// Discovery and the call take three answers of 1.5 s each: the bound ends them after the second.
echo 'ended by the bound: ', var_export($took < 4, true), "\n";
echo "-- the call's own 'timeout' replaces TIMEOUT, longer or shorter\n";
echo outcome(fn() => (new Connection($login))->call('Z_SLEEP', ['I_SECONDS' => 0], ['timeout' => 10])), "\n";
$conn = new Connection($login);
$conn->call('Z_SLEEP', ['I_SECONDS' => 0], ['timeout' => 10]);  // discovered: one answer of 1.5 s from now on
echo outcome(fn() => $conn->call('Z_SLEEP', ['I_SECONDS' => 0], ['timeout' => 0.5])), "\n";
echo outcome(fn() => (new Connection($login))->callAsync('Z_SLEEP', ['I_SECONDS' => 0], ['timeout' => 10])->wait()), "\n";
$t = (new Connection($login))->transaction();
$t->call('Z_TRFC_LOG', ['I_KEY' => 'BOUND' . getmypid(), 'I_TEXT' => 'bounded']);
echo outcome(fn() => $t->commit(['timeout' => 0.5])), "\n";
echo outcome(fn() => $t->commit(['retries' => 2])), "\n";
foreach ([0, -1, 'soon', NAN] as $bad) echo outcome(fn() => $conn->call('Z_SLEEP', [], ['timeout' => $bad])), "\n";
tolvex_test_stop_own_partner($far);

echo "-- a listener that never answers the logon: the open keeps to its bound\n";
$mute = stream_socket_server('tcp://127.0.0.1:0');
$port = explode(':', stream_socket_get_name($mute, false))[1];
echo outcome(fn() => new Connection(tolvex_test_login(['PORT' => $port, 'TIMEOUT' => '1'])), $took), "\n";
echo 'ended by the bound: ', var_export($took < 3, true), "\n";
fclose($mute);

echo "-- a partner that stops refuses the calls it holds, however they wait\n";
$dir = sys_get_temp_dir() . '/tolvex-stop-' . getmypid();
@mkdir($dir);
file_put_contents("$dir/slow.json", json_encode(['functions' => [
    ['name' => 'Z_SLOW_ANSWER', 'parameters' => [['name' => 'E_ID', 'class' => 'E', 'type' => 'C', 'length' => 8]],
     'answers' => [['exports' => ['E_ID' => 'late'], 'delay_ms' => 30000]]]]]));
foreach (['delay_ms' => ['--repository', "$dir/slow.json"], '--latency-ms' => ['--latency-ms', '30000']] as $how => $flags) {
    $p = tolvex_test_own_partner($flags);
    $call = (new Connection(tolvex_test_login(['PORT' => $p[1], 'TIMEOUT' => '60'])))
        ->callAsync($how === 'delay_ms' ? 'Z_SLOW_ANSWER' : 'RFC_PING', [], ['definition' => []]);
    usleep(300000);
    tolvex_test_stop_own_partner($p);
    echo "$how: ", outcome(fn() => $call->wait()), "\n";
}
array_map('unlink', glob("$dir/*"));
rmdir($dir);

echo "-- out of descriptors: the reason is named\n";
$child = <<<'PHP'
require getenv('TESTS') . '/tolvex_test.inc';
$login = tolvex_test_login();
$held = [];
while (($f = @fopen('/dev/null', 'r')) !== false) $held[] = $f;
try {
    new Tolvex\Connection($login);
} catch (Tolvex\Exception $e) {
    echo get_class($e), ' [', $e->getKey(), '] ', $e->getKind(), ': ', preg_replace('/:\d{4,5}\b/', ':PORT', $e->getMessage());
}
PHP;
tolvex_test_login();  // the partner and the login variables, for the child too
$proc = proc_open(['prlimit', '--nofile=32:32', PHP_BINARY, '-n', '-d', 'extension=' . tolvex_test_module(), '-r', $child],
                  [1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes, null, array_merge(getenv(), ['TESTS' => __DIR__ . '/..']));
echo stream_get_contents($pipes[1]), stream_get_contents($pipes[2]), "\n";
proc_close($proc);

echo "-- Pool's 'retry' sends again a call that was not sent, never one that may have run\n";
// Each case meets a peer of its own: its first connection or call fails, the later ones are answered.
$pool = fn(string $way) => new Tolvex\Pool(tolvex_test_login(['PORT' => tolvex_test_hostile_peer(true)[$way], 'TIMEOUT' => '5']), 2);
$none = ['definition' => []];
echo 'a refused first connect: ', outcome(fn() => $pool('refuse_first')->call('Z_ANY', [], $none)), "\n";
echo 'a refused first connect, retried: ', outcome(fn() => $pool('refuse_first')->call('Z_ANY', [], $none + ['retry' => 1])), "\n";
echo 'a call that may have run, not retried: ', outcome(fn() => $pool('close_first')->call('Z_ANY', [], $none + ['retry' => 3])), "\n";
foreach (['refuse_first', 'close_first'] as $way) {
    $results = $pool($way)->map('Z_ANY', [[], []], 1, $none + ['retry' => 2, 'collect' => true]);
    echo "map, $way: ", implode(', ', array_map(fn($r) => is_array($r) ? 'done' : get_class($r) . ' ' . $r->getKind(), $results)), "\n";
}
foreach ([-1, 11, '2'] as $bad) echo outcome(fn() => $pool('answer')->call('Z_ANY', [], $none + ['retry' => $bad])), "\n";

echo "-- a login key given twice, in any case\n";
echo outcome(fn() => new Connection(tolvex_test_login(['user' => 'NOBODY']))), "\n";

echo "-- a server program needs its program ID and its gateway\n";
$gateway = ['GWHOST' => '127.0.0.1', 'GWSERV' => tolvex_test_port()];
echo outcome(fn() => new Tolvex\Server($gateway)), "\n";
echo outcome(fn() => new Tolvex\Server(['PROGRAM_ID' => 'Z_NO_GATEWAY'])), "\n";
echo outcome(fn() => new Tolvex\Server(['PROGRAM_ID' => ''] + $gateway)), "\n";
echo outcome(fn() => Tolvex\Server::registrationStatus($gateway, '')), "\n";
echo outcome(fn() => (new Tolvex\Server(['PROGRAM_ID' => tolvex_test_program('BND')] + $gateway))->serve(-1)), "\n";
?>
--EXPECTF--
-- a partner 1.5 s away: a first call with its discovery keeps to TIMEOUT=2 as a whole
Tolvex\TimeoutException [RFC_TIMEOUT] timeout_unsent mayHaveRun=false: Z_SLEEP: discovering its interface: CALL to partner failed: timeout after 2 s
ended by the bound: true
-- the call's own 'timeout' replaces TIMEOUT, longer or shorter
no failure
Tolvex\TimeoutException [RFC_TIMEOUT] timeout mayHaveRun=true: Z_SLEEP: CALL to partner failed: timeout after 0.5 s
no failure
Tolvex\TimeoutException [RFC_TIMEOUT] timeout mayHaveRun=true: Z_TRFC_LOG: INDIRECT-CALL to partner failed: timeout after 0.5 s
Tolvex\ValueException [RFC_INVALID_PARAMETER] invalid_argument mayHaveRun=false: Transaction %s: commit() takes the option 'timeout' alone, not 'retries'
Tolvex\ValueException [RFC_INVALID_PARAMETER] invalid_argument mayHaveRun=false: Z_SLEEP: the option 'timeout' is a number of seconds above 0 (up to 86400)
Tolvex\ValueException [RFC_INVALID_PARAMETER] invalid_argument mayHaveRun=false: Z_SLEEP: the option 'timeout' is a number of seconds above 0 (up to 86400)
Tolvex\ValueException [RFC_INVALID_PARAMETER] invalid_argument mayHaveRun=false: Z_SLEEP: the option 'timeout' is a number of seconds above 0 (up to 86400)
Tolvex\ValueException [RFC_INVALID_PARAMETER] invalid_argument mayHaveRun=false: Z_SLEEP: the option 'timeout' is a number of seconds above 0 (up to 86400)
-- a listener that never answers the logon: the open keeps to its bound
Tolvex\TimeoutException [RFC_TIMEOUT] timeout_unsent mayHaveRun=false: Cannot open the connection: logon at partner 127.0.0.1:PORT failed: no answer within 1 s
ended by the bound: true
-- a partner that stops refuses the calls it holds, however they wait
delay_ms: Tolvex\CommunicationException [RFC_ERROR_BUSY] busy mayHaveRun=false: Z_SLOW_ANSWER: the partner is stopping; the call was not run
--latency-ms: Tolvex\CommunicationException [RFC_ERROR_BUSY] busy mayHaveRun=false: RFC_PING: the partner is stopping; the call was not run
-- out of descriptors: the reason is named
Tolvex\CommunicationException [RFC_ERROR_COMMUNICATION] connect_failed: Cannot open the connection: connect to partner 127.0.0.1:PORT failed: no socket: Too many open files
-- Pool's 'retry' sends again a call that was not sent, never one that may have run
a refused first connect: Tolvex\CommunicationException [RFC_ERROR_COMMUNICATION] connect_failed mayHaveRun=false: Cannot open the connection: logon at partner 127.0.0.1:PORT failed: connection closed by partner
a refused first connect, retried: no failure
a call that may have run, not retried: Tolvex\CommunicationException [RFC_ERROR_COMMUNICATION] communication mayHaveRun=true: Z_ANY: CALL to partner failed: connection closed by partner
map, refuse_first: done, done
map, close_first: Tolvex\CommunicationException communication, done
Tolvex\ValueException [RFC_INVALID_PARAMETER] invalid_argument mayHaveRun=false: Z_ANY: the option 'retry' is a number of attempts after the first, 0 to 10
Tolvex\ValueException [RFC_INVALID_PARAMETER] invalid_argument mayHaveRun=false: Z_ANY: the option 'retry' is a number of attempts after the first, 0 to 10
Tolvex\ValueException [RFC_INVALID_PARAMETER] invalid_argument mayHaveRun=false: Z_ANY: the option 'retry' is a number of attempts after the first, 0 to 10
-- a login key given twice, in any case
Tolvex\ValueException [RFC_INVALID_PARAMETER] invalid_argument mayHaveRun=false: Cannot open the connection: connect string: keyword USER is given twice (keys are read in any case)
-- a server program needs its program ID and its gateway
Tolvex\ValueException [RFC_INVALID_PARAMETER] invalid_argument mayHaveRun=false: Cannot register at the gateway: PROGRAM_ID is not given
Tolvex\ValueException [RFC_INVALID_PARAMETER] invalid_argument mayHaveRun=false: Cannot register at the gateway: GWHOST is not given
Tolvex\ValueException [RFC_INVALID_PARAMETER] invalid_argument mayHaveRun=false: Cannot register at the gateway: PROGRAM_ID is empty
Tolvex\ValueException [RFC_INVALID_PARAMETER] invalid_argument mayHaveRun=false: The registration query of '' failed: no program ID given
ValueError: Tolvex\Server::serve(): Argument #1 ($seconds) must be a number of seconds, 0 or more, or null
