--TEST--
tolvex-serve: eight workers answer eight calls at once; SIGUSR1 and the status file report them; SIGTERM under load lets the calls in hand finish, ends the registrations and exits 0
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/supervisor.inc'; tolvex_test_need_partner();
if (tolvex_test_serve_bin() === null) die('skip no tolvex-serve: set TOLVEX_SERVE or run make test from the project'); ?>
--FILE--
<?php
require __DIR__ . '/supervisor.inc';
$program = tolvex_test_program('SERVE8');
$dir = tolvex_test_work_dir('serve8');
$serve = tolvex_test_start_serve(['--workers', '8', '--status-file', "$dir/status.json", '--stop-timeout', '20'],
                                 tolvex_test_worker_cmd($program, $dir), $dir);
$status = fn() => json_decode((string) @file_get_contents("$dir/status.json"), true) ?: ['workers' => []];
tolvex_test_until(fn() => (tolvex_test_registered($program)['nready'] ?? 0) === 8
                          && count(array_filter($status()['workers'], fn($w) => $w['state'] === 'serving')) === 8, 20);
echo "registered: ", tolvex_test_registered($program)['ntotal'] ?? 0, "\n";

echo "-- eight calls of 200 ms at once\n";
$pool = new Tolvex\Pool(tolvex_test_work_login($program), 8);
$pending = [];
for ($i = 0; $i < 8; $i++)
    $pending[] = $pool->callAsync('Z_WORK', ['I_ID' => "P$i", 'I_MS' => 200], ['definition' => tolvex_test_work_def()]);
$results = Tolvex\PendingCall::all($pending);
$pids = array_unique(array_column($results, 'E_PID'));
$overlap = max(array_column($results, 'E_START')) < min(array_column($results, 'E_END'));
echo "answered by ", count($pids), " workers; all at once: ", $overlap ? 'yes' : 'no', "\n";
$known = array_column($status()['workers'], 'pid');
echo "the status file names them: ", array_diff($pids, $known) === [] ? 'yes' : 'no', "\n";
proc_terminate($serve, 10);  // SIGUSR1
tolvex_test_until(fn() => substr_count((string) file_get_contents("$dir/serve.log"), ': serving, pid') === 8, 5);
echo "status lines: ", substr_count(file_get_contents("$dir/serve.log"), ': serving, pid'), "\n";

echo "-- SIGTERM with eight calls of 800 ms in hand\n";
$pending = [];
for ($i = 0; $i < 8; $i++)
    $pending[] = $pool->callAsync('Z_WORK', ['I_ID' => "T$i", 'I_MS' => 800], ['definition' => tolvex_test_work_def()]);
tolvex_test_until(fn() => (tolvex_test_registered($program)['nbusy'] ?? 0) === 8, 5);
proc_terminate($serve, 15);
$answered = 0;
foreach ($pending as $p) {
    try {
        $answered += $p->wait()['E_PID'] > 0 ? 1 : 0;
    } catch (Tolvex\Exception $e) {
        echo get_class($e), ': ', $e->getMessage(), "\n";
    }
}
echo "answered: $answered of 8\n";
echo "tolvex-serve exit: ", tolvex_test_exit_code($serve, 25), "\n";
echo "registered: ", tolvex_test_registered($program)['ntotal'] ?? 0, "\n";
$events = file("$dir/events.log", FILE_IGNORE_NEW_LINES);
echo "serve returned in ", count(array_filter($events, fn($e) => str_starts_with($e, 'serve returned'))), " workers\n";
$log = file_get_contents("$dir/serve.log");
echo "log: ", preg_match('/stopping 8 worker\(s\)/', $log) && str_contains($log, 'tolvex-serve: stopped') ? 'stopping, stopped' : $log, "\n";
echo "worker output: ", tolvex_test_worker_output($dir), "\n";
tolvex_test_rmdir($dir);
?>
--EXPECT--
registered: 8
-- eight calls of 200 ms at once
answered by 8 workers; all at once: yes
the status file names them: yes
status lines: 8
-- SIGTERM with eight calls of 800 ms in hand
answered: 8 of 8
tolvex-serve exit: 0
registered: 0
serve returned in 8 workers
log: stopping, stopped
worker output: none
