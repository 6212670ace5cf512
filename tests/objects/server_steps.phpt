--TEST--
Tolvex\Server: the server's TIDs or callables of its own, registered again after the gateway restarts, stop(), an answer that does not fit fails that call only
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
use Tolvex\RemoteFunction;

$partner = tolvex_test_own_partner();
[, $port, $dir] = $partner;
// Two programs on this partner: one keeps its TIDs itself (builtin), one hands
// the steps to callables (steps).
$start = function (string $mode) use ($dir, $port) {
    $program = tolvex_test_program(strtoupper($mode));
    $proc = proc_open([PHP_BINARY, '-n', '-d', 'extension=' . tolvex_test_module(), '-d', 'display_errors=stderr',
                       __DIR__ . '/oo_server.inc', $program, '127.0.0.1', $port, "$dir/$mode.log", $mode],
                      [0 => ['pipe', 'r'], 1 => ['file', "$dir/stdout", 'a'], 2 => ['file', "$dir/stderr", 'a']], $pipes);
    return [$program, $proc];
};
$ready = function (string $program) use ($port) {
    for ($i = 0; $i < 400; $i++) {
        $c = @tolvex_server_register_check($program, '127.0.0.1', $port);
        if (is_array($c) && $c['nready'] >= 1) return true;
        usleep(25000);
    }
    return false;
};
[$builtin, $builtin_proc] = $start('builtin');
[$program, $proc] = $start('steps');
var_dump($ready($builtin), $ready($program));
$events = "$dir/steps.log";
$login = ['GWHOST' => '127.0.0.1', 'GWSERV' => $port, 'TPNAME' => $program];
$builtin_login = ['GWHOST' => '127.0.0.1', 'GWSERV' => $port, 'TPNAME' => $builtin];
// Sends Z_TRFC_LOG under the TID through the gateway to a program.
function send(array $login, string $tid) {
    $plain = tolvex_open($login);
    $log = tolvex_function_define($plain, 'Z_TRFC_LOG', tolvex_def_trfc_log());
    tolvex_import($log, 'I_KEY', 'K2');
    return tolvex_trfc_call($log, $tid);
}

$tid = tolvex_trfc_tid(tolvex_open(['ASHOST' => '127.0.0.1', 'PORT' => $port, 'CLIENT' => getenv('TOLVEX_CLIENT'),
                                    'USER' => getenv('TOLVEX_USER'), 'PASSWD' => getenv('TOLVEX_PASSWD')]));
$tid2 = tolvex_trfc_tid(tolvex_open(['ASHOST' => '127.0.0.1', 'PORT' => $port, 'CLIENT' => getenv('TOLVEX_CLIENT'),
                                     'USER' => getenv('TOLVEX_USER'), 'PASSWD' => getenv('TOLVEX_PASSWD')]));
var_dump(send($login, $tid), send($login, $tid), send($builtin_login, $tid2));

echo "-- the gateway restarts, its TIDs lost: the server registers again, and its own TID store says done\n";
tolvex_test_stop_own_partner($partner, false);
unlink("$dir/tids.db");
$partner = tolvex_test_own_partner([], $dir, $port);
var_dump($ready($builtin), $ready($program));
var_dump(send($login, $tid), send($builtin_login, $tid2));
$conn = new Connection($login);
echo RemoteFunction::define($conn, 'Z_RAISE', tolvex_def_raise())->invoke(['I_EXCEPTION' => ''])['E_RESULT'], "\n";

echo "-- stop() ends serve() after the call\n";
RemoteFunction::define($conn, 'Z_STOP', [])->invoke();
var_dump($ready($program));  // the program serves again

echo "-- an answer that does not fit: the caller's call fails, serving goes on\n";
try {
    RemoteFunction::define($conn, 'Z_BAD_ANSWER', tolvex_def_raise())->invoke(['I_EXCEPTION' => '']);
} catch (Tolvex\Exception $e) {
    echo get_class($e), ': ', $e->getMessage(), "\n";
}
echo RemoteFunction::define(new Connection($login), 'Z_RAISE', tolvex_def_raise())->invoke(['I_EXCEPTION' => ''])['E_RESULT'], "\n";
tolvex_server_register_cancel($program, '127.0.0.1', $port);
for ($i = 0; $i < 200 && proc_get_status($proc)['running']; $i++) usleep(25000);
proc_close($proc);
tolvex_server_register_cancel($builtin, '127.0.0.1', $port);
for ($i = 0; $i < 200 && proc_get_status($builtin_proc)['running']; $i++) usleep(25000);
proc_close($builtin_proc);
echo file_get_contents($events), "-- builtin\n", file_get_contents("$dir/builtin.log"), file_get_contents("$dir/stderr");
tolvex_test_stop_own_partner($partner);
?>
--EXPECT--
bool(true)
bool(true)
int(0)
int(0)
int(0)
-- the gateway restarts, its TIDs lost: the server registers again, and its own TID store says done
bool(true)
bool(true)
int(0)
int(0)
NO EXCEPTION
-- stop() ends serve() after the call
bool(true)
-- an answer that does not fit: the caller's call fails, serving goes on
Tolvex\SystemFailureException: Z_BAD_ANSWER: The handler of Z_BAD_ANSWER returned a value that does not fit
NO EXCEPTION
check new
executed K2 with 0 lines
commit
confirm
check done
check done
stop
serve returned
serve returned
-- builtin
executed K2 with 0 lines
serve returned
Tolvex\Server: Z_BAD_ANSWER: The handler of Z_BAD_ANSWER returned a value that does not fit (Tolvex\ValueException: Z_BAD_ANSWER: E_RESULT: 31 bytes do not fit a CHAR of 30 (the option 'truncate' cuts it))
