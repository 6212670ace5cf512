--TEST--
Transactional calls: every TID executed exactly once while the partner is killed at random and restarted
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
tolvex_test_partner_work();  // PARTNER_BIN, the users file and the login variables
$dir = sys_get_temp_dir() . '/tolvex-kill-loop-' . getmypid();
@mkdir($dir);
$kills = (int) (getenv('TOLVEX_KILLS') ?: 100);
$seed = (int) (getenv('TOLVEX_KILL_SEED') ?: random_int(1, PHP_INT_MAX));
$killer = proc_open([PHP_BINARY, '-n', __DIR__ . '/partner_killer.inc', getenv('PARTNER_BIN'),
                     getenv('PARTNER_WORK') . '/users.json', $dir, (string) $kills, (string) $seed],
                    [0 => ['pipe', 'r'], 1 => STDOUT, 2 => STDERR], $pipes);

// The first logon asks for a ticket; later ones use it, so that the many
// reconnections do not each pay for a password check.
$ticket = null;
function connect(string $dir, ?string &$ticket) {
    for ($since = microtime(true); microtime(true) - $since < 20; ) {
        $port = @file_get_contents("$dir/port");
        if ($port !== false && trim($port) !== '') {
            // A ticket names its user and client itself.
            $login = ['ASHOST' => '127.0.0.1', 'PORT' => trim($port), 'TIMEOUT' => '10'];
            $login += $ticket === null ? ['CLIENT' => getenv('TOLVEX_CLIENT'), 'USER' => getenv('TOLVEX_USER'),
                                          'PASSWD' => getenv('TOLVEX_PASSWD'), 'GETTICKET' => '1']
                                       : ['TICKET' => $ticket];
            $conn = @tolvex_open($login);
            if ($conn !== false) {
                if ($ticket === null) $ticket = tolvex_get_ticket($conn);
                return $conn;
            }
        }
        usleep(2000);
    }
    exit("no partner to connect to for 20 s: " . tolvex_error());
}

// Each TID is sent until its call returns 0, on a new connection after any
// failure; each has its own key, so its executions can be counted.
$keys = [];
$failures = 0;
$conn = connect($dir, $ticket);
touch("$dir/go");
for ($n = 0; !is_file("$dir/kills") || $n < 200; $n++) {
    $key = sprintf('KL%d_%d', getmypid() % 100000, $n);
    $tid = false;
    while ($tid === false) {
        $tid = @tolvex_trfc_tid($conn);
        if ($tid === false) {
            @tolvex_close($conn);
            $conn = connect($dir, $ticket);
        }
    }
    for (;;) {
        $f = tolvex_function_define($conn, 'Z_TRFC_LOG', tolvex_def_trfc_log());
        tolvex_import($f, 'I_KEY', $key);
        tolvex_table_append($f, 'T_LINES', ['LINE' => $n, 'TEXT' => 'kill loop']);
        $rc = @tolvex_trfc_call($f, $tid);
        tolvex_function_free($f);
        if ($rc === 0) break;
        $failures++;
        @tolvex_close($conn);
        $conn = connect($dir, $ticket);
    }
    $keys[] = $key;
}

$counts = [];
foreach ($keys as $key) {
    $c = tolvex_trfc_count($conn, $key);
    $counts[$c] = ($counts[$c] ?? 0) + 1;
}
tolvex_close($conn);
fclose($pipes[0]);
proc_close($killer);
$partner_kills = (int) file_get_contents("$dir/kills");
echo "partner killed ", $partner_kills >= 100 ? "at least 100" : $partner_kills, " times (seed $seed)\n";
echo "TIDs sent: ", count($keys) >= 200 ? "at least 200" : count($keys), "\n";
echo "calls that failed and were sent again: ", $failures > 0 ? "some" : "none", "\n";
// Executions => number of TIDs, for every count other than 1.
$wrong = array_filter($counts, fn($c) => $c !== 1, ARRAY_FILTER_USE_KEY);
echo $wrong ? 'TIDs not executed exactly once (executions => TIDs): ' . json_encode($wrong)
            : 'every TID executed exactly once', "\n";
array_map('unlink', glob("$dir/*"));
rmdir($dir);
?>
--EXPECTF--
partner killed at least 100 times (seed %d)
TIDs sent: at least 200
calls that failed and were sent again: some
every TID executed exactly once
