--TEST--
A module served_by a program: forwarded to the team's PHP server program, discovered, TIDs once, logged
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/partner.inc'; tolvex_own_partner_skip(); ?>
--FILE--
<?php
require __DIR__ . '/partner.inc';
$log = sys_get_temp_dir() . '/tolvex-served-log-' . getmypid() . '.jsonl';
@unlink($log);
$partner = tolvex_own_partner(['--repository', __DIR__ . '/team_served.json', '--log-calls', $log]);
$port = $partner['port'];
$conn = tolvex_open(tolvex_own_login($partner));

function greet($f, string $name, ?string $tid = null) {
    tolvex_import($f, 'I_NAME', $name);
    tolvex_table_init($f, 'T_CUSTOMERS');
    $rc = $tid === null ? @tolvex_call_and_receive($f) : @tolvex_trfc_call($f, $tid);
    if ($rc !== TOLVEX_OK) {
        return "rc $rc" . ($rc === TOLVEX_EXCEPTION ? ' ' . tolvex_exception($f)
                                                    : ': ' . strstr(strstr(error_get_last()['message'], 'Message'), "\n", true));
    }
    $rows = tolvex_table_rows($f, 'T_CUSTOMERS');
    return tolvex_export($f, 'E_GREETING') . ($rows ? ', row: ' . json_encode(tolvex_table_read($f, 'T_CUSTOMERS', 1)) : '');
}

echo "-- discovered from the repository, no program yet\n";
$f = tolvex_function_discover($conn, 'Z_TEAM_SERVED');
echo implode(' ', array_map(fn($p) => "{$p['type']} {$p['name']}", tolvex_function_interface($f))), "\n";
echo greet($f, 'Ford'), "\n";

echo "-- the team's PHP server program\n";
$events = sys_get_temp_dir() . '/tolvex-served-events-' . getmypid();
@unlink($events);
$server = proc_open([PHP_BINARY, '-n', '-d', 'extension=' . tolvex_test_module(), '-d', 'display_errors=stderr',
                     __DIR__ . '/team_server.inc', 'TVXTEST_TEAM', '127.0.0.1', $port, $events],
                    [1 => ['file', '/dev/null', 'w'], 2 => ['file', "$events.err", 'w']], $pipes);
for ($i = 0; $i < 400 && (tolvex_server_register_check('TVXTEST_TEAM', '127.0.0.1', $port)['nready'] ?? 0) < 1; $i++) usleep(25000);
echo greet($f, 'Ford'), "\n";
echo greet($f, 'nobody'), "\n";
$tid = tolvex_trfc_tid($conn);
echo "transactional: ", greet($f, 'Zaphod', $tid), "\n";
echo "the same TID again: ", greet($f, 'Zaphod', $tid), "\n";

tolvex_server_register_cancel('TVXTEST_TEAM', '127.0.0.1', $port);
for ($i = 0; $i < 200 && proc_get_status($server)['running']; $i++) usleep(25000);
proc_close($server);
echo "the program executed:\n", file_get_contents($events), file_get_contents("$events.err");
unlink($events);
unlink("$events.err");

echo "-- the call log\n";
foreach (file($log, FILE_IGNORE_NEW_LINES) as $line) {
    $e = json_decode($line, true);
    if ($e['function'] !== 'Z_TEAM_SERVED') continue;
    echo implode(' ', [$e['kind'], $e['served_by'], $e['result'], $e['key'] ?? '-', json_encode($e['rows_out'])]), "\n";
}
unlink($log);
?>
--EXPECT--
-- discovered from the repository, no program yet
IMPORT I_NAME EXPORT E_GREETING TABLE T_CUSTOMERS
rc 1: Message : no server program is registered under program ID TVXTEST_TEAM
-- the team's PHP server program
Hello Ford, from PHP, row: {"ID":"1","NAME":"Ford","SINCE":"00000000","BALANCE":"0.00"}
rc 2 NOT_FOUND
transactional: 
the same TID again: 
the program executed:
execute Ford
execute nobody
execute Zaphod
-- the call log
call TVXTEST_TEAM FAILURE RFC_ERROR_COMMUNICATION []
call TVXTEST_TEAM OK - {"T_CUSTOMERS":1}
call TVXTEST_TEAM EXCEPTION NOT_FOUND {"T_CUSTOMERS":0}
transactional TVXTEST_TEAM OK - []
transactional TVXTEST_TEAM OK - []
