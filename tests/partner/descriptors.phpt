--TEST--
rfc-partner out of descriptors: it waits instead of spinning, says so once with the limit, and serves again once descriptors are free
--EXTENSIONS--
tolvex
--SKIPIF--
<?php
require __DIR__ . '/partner.inc';
tolvex_own_partner_skip();
if (!is_executable('/usr/bin/prlimit')) die("skip prlimit is not installed\n");
?>
--FILE--
<?php
require __DIR__ . '/partner.inc';
tolvex_test_partner_work();
$dir = sys_get_temp_dir() . '/tolvex-descriptors-' . getmypid();
@mkdir($dir);
$proc = proc_open(['/usr/bin/prlimit', '--nofile=64', getenv('PARTNER_BIN'), '--port', '0', '--port-file', "$dir/port",
                   '--users', getenv('PARTNER_WORK') . '/users.json'],
                  [1 => ['file', '/dev/null', 'w'], 2 => ['file', "$dir/partner.log", 'w']], $pipes);
for ($i = 0; $i < 200 && !is_file("$dir/port"); $i++) usleep(20000);
$port = trim(file_get_contents("$dir/port"));
$pid = proc_get_status($proc)['pid'];

// CPU time of the partner (user and system, in clock ticks) over a second.
function cpu_over_a_second(int $pid): int {
    $ticks = function () use ($pid) {
        $stat = file_get_contents("/proc/$pid/stat");
        $fields = explode(' ', substr($stat, strrpos($stat, ')') + 2));
        return (int) $fields[11] + (int) $fields[12];  // utime, stime
    };
    $before = $ticks();
    sleep(1);
    return $ticks() - $before;
}

$clients = [];
for ($i = 0; $i < 100; $i++) {
    $c = @stream_socket_client("tcp://127.0.0.1:$port", $errno, $errstr, 2);
    if ($c) $clients[] = $c;
}
echo "connected: ", count($clients), "\n";
usleep(300000);
$cpu = cpu_over_a_second($pid);
echo "idle while out of descriptors: ", $cpu < 30 ? "yes" : "no ($cpu ticks in a second)", "\n";

foreach ($clients as $c) fclose($c);
$conn = null;
for ($i = 0; $i < 50 && !$conn; $i++) {
    $conn = @tolvex_open(tolvex_own_login(['port' => $port]));
    if (!$conn) usleep(100000);
}
echo "serves again: ", $conn ? "yes" : "no", "\n";
echo "attributes: ", $conn ? tolvex_attributes($conn)["user"] ?? "?" : "none", "\n";

proc_terminate($proc);
proc_close($proc);
$log = file_get_contents("$dir/partner.log");
preg_match_all('/cannot accept connections: Too many open files \(descriptor limit 64, \d+ sessions open\)/', $log, $m);
echo "logged: ", count($m[0]), "\n";
array_map('unlink', glob("$dir/*"));
rmdir($dir);
?>
--EXPECT--
connected: 100
idle while out of descriptors: yes
serves again: yes
attributes: DEVELOPER
logged: 1
