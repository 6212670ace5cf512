<?php
// Opens and closes real connections while open_refused.php fails opens on
// other threads: this thread's last error always says its open went well.
$login = ['ASHOST' => '127.0.0.1', 'PORT' => getenv('PARTNER_PORT_main'), 'CLIENT' => getenv('TOLVEX_CLIENT'),
          'USER' => getenv('TOLVEX_USER'), 'PASSWD' => getenv('TOLVEX_PASSWD')];
$foreign = 0;
for ($i = 0; $i < 20; $i++) {
    $c = tolvex_open($login);
    $last = tolvex_error();
    if ($c === false || strpos($last, "Key     : RFC_OK\n") === false) {
        $foreign++;
    }
    $user = tolvex_attributes($c)['user'];
    if ($user !== getenv('TOLVEX_USER')) $foreign++;
    tolvex_close($c);
}
echo "opened 20 connections, foreign texts seen: $foreign\n";
