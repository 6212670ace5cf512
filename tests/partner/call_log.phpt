--TEST--
rfc-partner --log-calls: one JSON line for each call, with its result and sizes; no password, no ticket
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/partner.inc'; tolvex_own_partner_skip(); ?>
--FILE--
<?php
require __DIR__ . '/partner.inc';
$log = sys_get_temp_dir() . '/tolvex-call-log-' . getmypid() . '.jsonl';
@unlink($log);
$partner = tolvex_own_partner(['--repository', __DIR__ . '/team.json', '--log-calls', $log]);
$conn = tolvex_open(tolvex_own_login($partner) + ['GETTICKET' => '1']);
$ticket = tolvex_get_ticket($conn);
$by_ticket = tolvex_open(['ASHOST' => '127.0.0.1', 'PORT' => $partner['port'], 'TICKET' => $ticket]);

$f = tolvex_function_discover($conn, 'Z_TEAM_LOOKUP');  // two or three calls of discovery
foreach ([42, 7, 99] as $id) {
    tolvex_import($f, 'I_ID', $id);
    @tolvex_call_and_receive($f);
}
$count = tolvex_function_discover($by_ticket, 'Z_TEAM_COUNT');
tolvex_table_append($count, 'T_ROWS', ['NAME' => 'Ford']);
tolvex_table_append($count, 'T_ROWS', ['NAME' => 'Zaphod']);
tolvex_call_and_receive($count);
tolvex_import($f, 'I_ID', 42);
$tid = tolvex_trfc_tid($conn);
tolvex_trfc_call($f, $tid);
tolvex_trfc_call($f, $tid);  // resent: answered as done, not run
// A function name with control characters and a byte that is not UTF-8.
$odd = tolvex_function_define($conn, "Z_\x1b[31m\xff\n", []);
@tolvex_call_and_receive($odd);
// A unit of two calls is one line.
$t = (new Tolvex\Connection(tolvex_own_login($partner)))->transaction();
$t->call('Z_TRFC_LOG', ['I_KEY' => 'LOG', 'I_TEXT' => 'unit', 'T_LINES' => [['LINE' => 1], ['LINE' => 2]]]);
$t->call('Z_TRFC_LOG', ['I_KEY' => 'LOG', 'I_TEXT' => 'unit', 'T_LINES' => [['LINE' => 3]]]);
$t->commit();

$raw = file_get_contents($log);
echo "password in the log: ", var_export(str_contains($raw, getenv('TOLVEX_PASSWD')), true), "\n";
echo "ticket in the log: ", var_export(str_contains($raw, $ticket), true), "\n";
echo "control characters but the line ends: ", preg_match('/[\x00-\x09\x0b-\x1f]/', $raw), "\n";
$lines = explode("\n", rtrim($raw, "\n"));
foreach ($lines as $line) {
    $e = json_decode($line, true, 16, JSON_THROW_ON_ERROR);
    if (str_starts_with($e['function'], 'RFC_')) continue;  // discovery's own calls
    $ok = preg_match('/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/', $e['time']) && is_float($e['duration_ms']) + is_int($e['duration_ms'])
        && $e['request_bytes'] > 0 && ($e['result'] !== 'OK' || $e['reply_bytes'] > 0);
    echo $ok ? '' : 'BAD TIME OR SIZES: ', json_encode(array_diff_key($e, array_flip(['time', 'duration_ms', 'request_bytes', 'reply_bytes']))), "\n";
}
$tids = array_filter(array_map(fn($l) => json_decode($l, true)['tid'] ?? null, $lines));
echo "the TIDs are the ones sent: ", var_export(array_values($tids) === [$tid, $tid, $t->tid()], true), "\n";
unlink($log);
?>
--EXPECTF--
password in the log: false
ticket in the log: false
control characters but the line ends: 0
{"user":"DEVELOPER","client":"001","function":"Z_TEAM_LOOKUP","kind":"call","result":"OK","rows_in":{"T_HISTORY":0},"rows_out":{"T_HISTORY":0}}
{"user":"DEVELOPER","client":"001","function":"Z_TEAM_LOOKUP","kind":"call","result":"EXCEPTION","key":"NOT_FOUND","rows_in":{"T_HISTORY":0},"rows_out":[]}
{"user":"DEVELOPER","client":"001","function":"Z_TEAM_LOOKUP","kind":"call","result":"FAILURE","key":"RFC_ERROR_SYSTEM_FAILURE","message":"the customer store is down","rows_in":{"T_HISTORY":0},"rows_out":[]}
{"user":"DEVELOPER","client":"001","function":"Z_TEAM_COUNT","kind":"call","result":"OK","rows_in":{"T_ROWS":2},"rows_out":{"T_ROWS":0}}
{"user":"DEVELOPER","client":"001","function":"Z_TEAM_LOOKUP","kind":"transactional","tid":"%s","result":"OK","rows_in":{"T_HISTORY":0},"rows_out":[]}
{"user":"DEVELOPER","client":"001","function":"Z_TEAM_LOOKUP","kind":"transactional","tid":"%s","result":"ALREADY_EXECUTED","rows_in":{"T_HISTORY":0},"rows_out":[]}
{"user":"DEVELOPER","client":"001","function":"Z_\u001b[31m\ufffd\n","kind":"call","result":"FAILURE","key":"RFC_ERROR_SYSTEM_FAILURE","message":"Function module \"Z_\u001b[31m\ufffd\n\" not found","rows_in":[],"rows_out":[]}
{"user":"DEVELOPER","client":"001","function":"Z_TRFC_LOG, Z_TRFC_LOG","kind":"transactional","tid":"%s","result":"OK","rows_in":{"T_LINES":3},"rows_out":[]}
the TIDs are the ones sent: true
