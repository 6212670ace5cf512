--TEST--
Transactional calls: a TID executed before a partner restart is not executed again after it
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
$work = tolvex_test_partner_work();  // the users file, and the login variables
// A partner of this test's own, on a TID store that outlives it.
$dir = sys_get_temp_dir() . '/tolvex-restart-' . getmypid();
@mkdir($dir);
function start_partner(string $dir) {
    @unlink("$dir/port");
    $p = proc_open([getenv('PARTNER_BIN'), '--port', '0', '--port-file', "$dir/port", '--users',
                    $GLOBALS['work'] . '/users.json', '--tid-store', "$dir/tids.db"],
                   [1 => ['file', '/dev/null', 'w'], 2 => ['file', "$dir/partner.log", 'a']], $pipes);
    for ($i = 0; $i < 200 && !is_file("$dir/port"); $i++) usleep(20000);
    return [$p, trim(file_get_contents("$dir/port"))];
}
function login(string $port): array {
    return ['ASHOST' => '127.0.0.1', 'PORT' => $port, 'CLIENT' => getenv('TOLVEX_CLIENT'),
            'USER' => getenv('TOLVEX_USER'), 'PASSWD' => getenv('TOLVEX_PASSWD')];
}
$key = 'RESTART' . getmypid();

[$partner, $port] = start_partner($dir);
$conn = tolvex_open(login($port));
$f = tolvex_function_define($conn, 'Z_TRFC_LOG', tolvex_def_trfc_log());
$tid = tolvex_trfc_tid($conn);
tolvex_import($f, 'I_KEY', $key);
tolvex_import($f, 'I_FAIL', 'C');  // executed, but the confirmation is lost
var_dump(@tolvex_trfc_call($f, $tid));
echo "executions before the restart: ", tolvex_trfc_count(tolvex_open(login($port)), $key), "\n";

proc_terminate($partner);  // SIGTERM: the partner stops cleanly
proc_close($partner);
[$partner, $port] = start_partner($dir);

$again = tolvex_open(login($port));
$g = tolvex_function_define($again, 'Z_TRFC_LOG', tolvex_def_trfc_log());
tolvex_import($g, 'I_KEY', $key);
var_dump(tolvex_trfc_call($g, $tid));
echo "executions after the restart and the resend: ", tolvex_trfc_count($again, $key), "\n";
// Confirmed now, the TID still stays done.
tolvex_import($g, 'I_KEY', $key);
var_dump(tolvex_trfc_call($g, $tid));
echo "executions after a new send of the confirmed TID: ", tolvex_trfc_count($again, $key), "\n";

proc_terminate($partner);
proc_close($partner);
array_map('unlink', glob("$dir/*"));
rmdir($dir);
?>
--EXPECT--
int(1)
executions before the restart: 1
int(0)
executions after the restart and the resend: 1
int(0)
executions after a new send of the confirmed TID: 1
