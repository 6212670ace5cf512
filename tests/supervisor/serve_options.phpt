--TEST--
Tolvex\Server options: serve() ends by max_calls and max_memory, a stop signal finishes the call in hand, reregister bounds (or not) the wait for a gateway
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/supervisor.inc';
require_once __DIR__ . '/../tolvex_modules.inc';
$dirs = [];
$gateway = ['PROGRAM_ID' => tolvex_test_program('OPT'), 'GWHOST' => '127.0.0.1', 'GWSERV' => tolvex_test_port()];

echo "-- options that cannot be used\n";
foreach ([['max_calls' => -1], ['max_calls' => '10'], ['max_memory' => '12X'], ['reregister' => -1],
          ['graceful_stop' => 1], ['max_cals' => 1], [5]] as $bad) {
    try {
        new Tolvex\Server($gateway, $bad);
        echo "accepted\n";
    } catch (Tolvex\ValueException $e) {
        echo substr($e->getMessage(), 0, strpos($e->getMessage(), ' (')), "\n";
    }
}

$work = function (string $program, string $id, int $ms = 0) {
    $conn = new Tolvex\Connection(tolvex_test_work_login($program));
    return $conn->call('Z_WORK', ['I_ID' => $id, 'I_MS' => $ms], ['definition' => tolvex_test_work_def()]);
};
$start = function (array $options, ?string $port = null, string $tag = 'OPT') {
    $program = tolvex_test_program($tag);
    global $dirs;
    $dir = $dirs[] = tolvex_test_work_dir('options');
    $proc = proc_open(tolvex_test_worker_cmd($program, $dir, $options, $port),
                      [0 => ['pipe', 'r'], 1 => ['file', "$dir/out", 'a'], 2 => ['file', "$dir/out", 'a']], $pipes);
    tolvex_test_until(fn() => (tolvex_server_register_check($program, '127.0.0.1', $port ?? tolvex_test_port())['nready'] ?? 0) >= 1);
    return [$program, $dir, $proc];
};
$events = fn(string $dir) => preg_replace('/ \d+$/m', ' PID', trim((string) @file_get_contents("$dir/events.log")));

echo "-- max_calls: serve() returns after the third call, its registration gone\n";
[$program, $dir, $proc] = $start(['max_calls' => 3]);
for ($i = 1; $i <= 4; $i++) {
    try {
        $work($program, "C$i");
        echo "call $i answered\n";
    } catch (Tolvex\Exception $e) {
        echo "call $i: ", get_class($e), "\n";
    }
}
echo "exit ", tolvex_test_exit_code($proc), "; ", $events($dir), "; registered: ", tolvex_test_registered($program)['ntotal'] ?? '-', "\n";

echo "-- max_memory: serve() returns after the call that took the memory past 6 MiB\n";
[$program, $dir, $proc] = $start(['max_memory' => '6M']);
$conn = new Tolvex\Connection(tolvex_test_work_login($program));
for ($n = 0; $n < 20; $n++) {
    try {
        $conn->call('Z_GROW', [], ['definition' => []]);
    } catch (Tolvex\Exception $e) {
        break;
    }
}
echo "calls before the end: ", $n > 0 && $n <= 6 ? 'a few' : $n, "; exit ", tolvex_test_exit_code($proc), "; ", $events($dir), "\n";

echo "-- SIGTERM during a call: the call is answered, then serve() returns\n";
[$program, $dir, $proc] = $start([]);
$conn = new Tolvex\Connection(tolvex_test_work_login($program));
$p = $conn->callAsync('Z_WORK', ['I_ID' => 'T1', 'I_MS' => 600], ['definition' => tolvex_test_work_def()]);
tolvex_test_until(fn() => (tolvex_test_registered($program)['nbusy'] ?? 0) === 1);
usleep(100000);
proc_terminate($proc, 15);
echo "in hand: ", $p->wait()['E_PID'] > 0 ? 'answered' : 'no', "; exit ", tolvex_test_exit_code($proc), "; ", $events($dir),
     "; registered: ", tolvex_test_registered($program)['ntotal'] ?? '-', "\n";

echo "-- graceful_stop off: SIGTERM ends the process at once\n";
[$program, $dir, $proc] = $start(['graceful_stop' => false]);
proc_terminate($proc, 15);
echo "exit ", tolvex_test_exit_code($proc), "; events: ", $events($dir) ?: 'none', "\n";

echo "-- the gateway gone: reregister 1 gives up after a second; INF waits until it is back\n";
$own = tolvex_test_own_partner();
[$program, $dir, $proc] = $start(['reregister' => 1], $own[1]);
[$program2, $dir2, $proc2] = $start(['reregister' => 'INF'], $own[1], 'OPT2');
tolvex_test_stop_own_partner($own, false);
echo "reregister 1: exit ", tolvex_test_exit_code($proc, 10), "; ", $events($dir), "\n";
sleep(2);
echo "INF: ", proc_get_status($proc2)['running'] ? 'still registering' : 'ended', "\n";
$own = tolvex_test_own_partner([], $own[2], $own[1]);
tolvex_test_until(fn() => (tolvex_server_register_check($program2, '127.0.0.1', $own[1])['nready'] ?? 0) >= 1, 10);
$conn = new Tolvex\Connection(['GWHOST' => '127.0.0.1', 'GWSERV' => $own[1], 'TPNAME' => $program2]);
echo "INF, the gateway back: ", $conn->call('Z_WORK', ['I_ID' => 'B', 'I_MS' => 0], ['definition' => tolvex_test_work_def()])['E_PID'] > 0 ? 'answered' : 'no', "\n";
proc_terminate($proc2, 15);
echo "exit ", tolvex_test_exit_code($proc2), "\n";
tolvex_test_stop_own_partner($own);
echo "worker output: ", implode(' ', array_filter(array_map(fn($d) => trim((string) @file_get_contents("$d/out")), $dirs))) ?: 'none', "\n";
array_map('tolvex_test_rmdir', $dirs);
?>
--EXPECTF--
-- options that cannot be used
Unknown or invalid server option max_calls
Unknown or invalid server option max_calls
Unknown or invalid server option max_memory
Unknown or invalid server option reregister
Unknown or invalid server option graceful_stop
Unknown or invalid server option max_cals
Unknown or invalid server option at a position
-- max_calls: serve() returns after the third call, its registration gone
call 1 answered
call 2 answered
call 3 answered
call 4: Tolvex\CommunicationException
exit 0; serve returned PID; registered: 0
-- max_memory: serve() returns after the call that took the memory past 6 MiB
calls before the end: a few; exit 0; serve returned PID
-- SIGTERM during a call: the call is answered, then serve() returns
in hand: answered; exit 0; serve returned PID; registered: 0
-- graceful_stop off: SIGTERM ends the process at once
exit 143; events: none
-- the gateway gone: reregister 1 gives up after a second; INF waits until it is back
reregister 1: exit 0; serve threw Tolvex\CommunicationException: Cannot register at the gateway again: %s
INF: still registering
INF, the gateway back: answered
exit 0
worker output: none
