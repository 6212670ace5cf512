--TEST--
tolvex-serve: SIGHUP under load replaces every worker one by one and loses no call; a worker ending by max_calls is replaced; a script that dies at start is restarted with a growing pause
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/supervisor.inc'; tolvex_test_need_partner();
if (tolvex_test_serve_bin() === null) die('skip no tolvex-serve: set TOLVEX_SERVE or run make test from the project'); ?>
--FILE--
<?php
require __DIR__ . '/supervisor.inc';
$status = fn(string $dir) => json_decode((string) @file_get_contents("$dir/status.json"), true) ?: ['workers' => []];
$serving = fn(string $dir) => array_column(array_filter($status($dir)['workers'], fn($w) => $w['state'] === 'serving'), 'pid');

echo "-- SIGHUP while four clients call without a pause\n";
$program = tolvex_test_program('RELOAD');
$dir = tolvex_test_work_dir('reload');
$serve = tolvex_test_start_serve(['--workers', '3', '--status-file', "$dir/status.json", '--max-calls', '15'],
                                 tolvex_test_worker_cmd($program, $dir), $dir);
tolvex_test_until(fn() => count($serving($dir)) === 3 && (tolvex_test_registered($program)['nready'] ?? 0) === 3, 20);
$before = $serving($dir);
$pool = new Tolvex\Pool(tolvex_test_work_login($program), 4);
$sent = $answered = $failed = 0;
$inflight = [];
$hup = microtime(true) + 0.3;
$done_at = null;
while ($done_at === null || microtime(true) < $done_at) {
    while (count($inflight) < 4) {
        $id = 'R' . $sent++;
        $inflight[$id] = $pool->callAsync('Z_WORK', ['I_ID' => $id, 'I_MS' => 20], ['definition' => tolvex_test_work_def()]);
    }
    $key = Tolvex\PendingCall::any($inflight);
    try {
        $inflight[$key]->wait();
        $answered++;
    } catch (Tolvex\Exception $e) {
        $failed++;
        echo "failed: ", $e->getMessage(), "\n";
    }
    unset($inflight[$key]);
    if ($hup !== null && microtime(true) >= $hup) {
        proc_terminate($serve, 1);  // SIGHUP
        $hup = null;
    }
    if ($done_at === null && $hup === null && str_contains((string) file_get_contents("$dir/serve.log"), 'reload done'))
        $done_at = microtime(true) + 0.3;
    if ($sent > 3000) break;
}
foreach ($inflight as $p) {
    $p->wait();
    $answered++;
}
$runs = array_count_values(array_map(fn($l) => explode(' ', $l)[1], file("$dir/calls.log", FILE_IGNORE_NEW_LINES)));
echo "every call answered: ", $answered === $sent && $failed === 0 ? 'yes' : "$answered of $sent", "\n";
echo "each run once: ", count($runs) === $sent && max($runs) === 1 ? 'yes' : 'no', "\n";
$after = $serving($dir);
echo "three new workers: ", count($after) === 3 && array_intersect($before, $after) === [] ? 'yes' : 'no', "\n";
$log = file_get_contents("$dir/serve.log");
echo "replaced: ", preg_match_all('/worker \d \(pid \d+\) replaced: exit 0/', $log) >= 3 ? 'each' : $log, "\n";
echo "max_calls: ", preg_match('/reached max_calls; replacing it/', $log) ? 'reached, replaced' : 'no', "\n";
proc_terminate($serve, 15);
echo "exit ", tolvex_test_exit_code($serve, 20), "\n";
echo "worker output: ", tolvex_test_worker_output($dir), "\n";
tolvex_test_rmdir($dir);

echo "-- a script that dies at start\n";
$program = tolvex_test_program('CRASH');
$dir = tolvex_test_work_dir('crash');
$serve = tolvex_test_start_serve(['--workers', '1'], tolvex_test_worker_cmd($program, $dir), $dir, ['TOLVEX_WORKER_CRASH' => '1']);
sleep(4);
proc_terminate($serve, 15);
echo "exit ", tolvex_test_exit_code($serve, 10), "\n";
$log = file_get_contents("$dir/serve.log");
preg_match_all('/worker 1 \(pid \d+\) died after [0-9.]+ s: exit 255; restart in ([0-9.]+) s/', $log, $m);
echo "starts in 4 s: ", count($m[1]) >= 3 && count($m[1]) <= 5 ? 'a few' : count($m[1]), "\n";
echo "pauses: ", implode(' ', array_slice($m[1], 0, 3)), "\n";
echo "said why: ", str_contains($log, 'Call to undefined function tolvex_no_such_function()') ? 'yes' : 'no', "\n";
tolvex_test_rmdir($dir);
?>
--EXPECT--
-- SIGHUP while four clients call without a pause
every call answered: yes
each run once: yes
three new workers: yes
replaced: each
max_calls: reached, replaced
exit 0
worker output: none
-- a script that dies at start
exit 0
starts in 4 s: a few
pauses: 0.5 1.0 2.0
said why: yes
