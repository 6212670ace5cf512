--TEST--
tolvex-serve with the TID store on PostgreSQL: a worker killed inside a transactional call is restarted, and the TID sent again runs once
--EXTENSIONS--
tolvex
pdo
pdo_pgsql
--SKIPIF--
<?php require __DIR__ . '/supervisor.inc'; require __DIR__ . '/../server/store.inc'; tolvex_test_need_partner();
tolvex_test_need_store('pgsql');
if (tolvex_test_serve_bin() === null) die('skip no tolvex-serve: set TOLVEX_SERVE or run make test from the project'); ?>
--FILE--
<?php
require __DIR__ . '/supervisor.inc';
require __DIR__ . '/../server/store.inc';
$program = tolvex_test_program('KILLTX');
$dir = tolvex_test_work_dir('killtx');
$dsn = tolvex_test_store_dsn('pgsql', $dir);
$db = tolvex_test_store_pdo($dsn);
$db->exec('CREATE TABLE work (k VARCHAR(20) NOT NULL, text VARCHAR(40) NOT NULL)');
$serve = tolvex_test_start_serve(['--workers', '2', '--status-file', "$dir/status.json"],
                                 tolvex_test_worker_cmd($program, $dir, [], null, tolvex_test_store_ini()), $dir,
                                 ['TOLVEX_WORKER_DSN' => $dsn[0], 'TOLVEX_WORKER_USER' => (string) $dsn[1],
                                  'TOLVEX_WORKER_PASSWORD' => (string) $dsn[2]]);
$serving = fn() => array_column(array_filter(json_decode((string) @file_get_contents("$dir/status.json"), true)['workers'] ?? [],
                                             fn($w) => $w['state'] === 'serving'), 'pid');
tolvex_test_until(fn() => count($serving()) === 2 && (tolvex_test_registered($program)['nready'] ?? 0) === 2, 20);
$tid = tolvex_trfc_tid(tolvex_open(tolvex_test_login()));
$send = fn(string $text) => [PHP_BINARY, '-n', '-d', 'extension=' . tolvex_test_module(), __DIR__ . '/trfc_client.inc',
                             $program, tolvex_test_port(), $tid, 'KILLED', $text];

$client = proc_open($send('SLOW'), [1 => ['pipe', 'w'], 2 => ['file', "$dir/client.err", 'a']], $pipes);
tolvex_test_until(fn() => preg_match('/^inside (\d+)$/m', (string) @file_get_contents("$dir/events.log")), 10);
preg_match('/^inside (\d+)$/m', file_get_contents("$dir/events.log"), $m);
$victim = (int) $m[1];
exec("kill -KILL $victim");
echo "the call: ", stream_get_contents($pipes[1]), "\n";
proc_close($client);
echo "nothing kept of it: ", $db->query("SELECT COUNT(*) FROM work")->fetchColumn(), " rows, ",
     $db->query("SELECT COUNT(*) FROM tolvex_tids WHERE tid = '$tid'")->fetchColumn(), " marks\n";
tolvex_test_until(fn() => count($serving()) === 2 && !in_array($victim, $serving()), 15);
echo "restarted: ", count($serving()) === 2 && !in_array($victim, $serving()) ? 'yes' : 'no', "\n";
echo "said why: ", preg_match("/worker \\d \\(pid $victim\\) died after [0-9.]+ s: killed by signal 9 \\(SIGKILL\\); restart in 0.5 s/",
                              file_get_contents("$dir/serve.log")) ? 'yes' : file_get_contents("$dir/serve.log"), "\n";

foreach (['again', 'and again'] as $what) {
    $client = proc_open($send('FAST'), [1 => ['pipe', 'w'], 2 => ['file', "$dir/client.err", 'a']], $pipes);
    echo "sent $what: ", stream_get_contents($pipes[1]), "\n";
    proc_close($client);
}
echo "rows: ", json_encode(tolvex_test_store_rows($db)), "; state: ", tolvex_test_store_state($db, $tid), "\n";
proc_terminate($serve, 15);
echo "exit ", tolvex_test_exit_code($serve, 20), "\n";
echo "worker output: ", tolvex_test_worker_output($dir), "\n";
echo "client errors: ", trim((string) @file_get_contents("$dir/client.err")) ?: 'none', "\n";
tolvex_test_rmdir($dir);
?>
--EXPECT--
the call: failed
nothing kept of it: 0 rows, 0 marks
restarted: yes
said why: yes
sent again: ok
sent and again: ok
rows: {"KILLED":1}; state: confirmed
exit 0
worker output: none
client errors: none
