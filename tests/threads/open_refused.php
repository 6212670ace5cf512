<?php
// Runs beside open_success.php on other threads of the same process: every
// text this thread reads must be its own (its own keyword in the open error,
// its own last error), never the other thread's.
$port = getenv('PARTNER_PORT_main');
$foreign = 0;
for ($i = 0; $i < 300; $i++) {
    $keyword = 'COLOUR' . getmypid() . 'X' . $i;
    $r = @tolvex_open(['ASHOST' => '127.0.0.1', 'PORT' => $port, $keyword => 'x']);
    $warning = error_get_last()['message'] ?? '';
    $last = tolvex_error();
    if ($r !== false || strpos($warning, "unknown keyword $keyword\n") === false
        || strpos($last, "Message : connect string: unknown keyword $keyword\n") === false) {
        $foreign++;
    }
}
echo "refused opens, foreign texts seen: $foreign\n";
