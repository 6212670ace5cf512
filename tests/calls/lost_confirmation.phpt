--TEST--
Transactional calls: a TID whose confirmation answer is lost, sent again, is not executed again
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_port(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
$port_file = sys_get_temp_dir() . '/tolvex-proxy-' . getmypid();
$proxy = proc_open([PHP_BINARY, '-n', __DIR__ . '/drop_confirm_proxy.inc', tolvex_test_port(), $port_file],
                   [0 => ['pipe', 'r'], 1 => STDOUT, 2 => STDERR], $pipes);
for ($i = 0; $i < 500 && !is_file($port_file); $i++) usleep(10000);
$through_proxy = ['PORT' => trim(file_get_contents($port_file))];
$key = 'LOST' . getmypid();
$direct = tolvex_open(tolvex_test_login());

function send_log($conn, string $key, string $tid): int {
    $f = tolvex_function_define($conn, 'Z_TRFC_LOG', tolvex_def_trfc_log());
    tolvex_import($f, 'I_KEY', $key);
    return tolvex_trfc_call($f, $tid);
}

// The partner executes the call and takes the confirmation; its answer is
// lost, so the script sees the confirmation fail (a warning with no text).
$conn = tolvex_open(tolvex_test_login($through_proxy));
$tid = tolvex_trfc_tid($conn);
var_dump(send_log($conn, $key, $tid));
echo "executions: ", tolvex_trfc_count($direct, $key), "\n";

// The script sends the TID again, as after any failure: through the proxy
// (whose confirmation answer is lost once more) and directly.
var_dump(@send_log(tolvex_open(tolvex_test_login($through_proxy)), $key, $tid));
var_dump(send_log($direct, $key, $tid));
echo "executions after two resends: ", tolvex_trfc_count($direct, $key), "\n";

fclose($pipes[0]);
proc_close($proxy);
unlink($port_file);
?>
--EXPECTF--
Warning: tolvex_trfc_call():  in %s on line %d
int(1)
executions: 1
int(1)
int(0)
executions after two resends: 1
