<?php
// The object API on several threads at once: the process-wide interface
// cache and the pool of persistent connections are shared by every thread,
// while each thread's values and connections stay its own.
$login = ['ASHOST' => '127.0.0.1', 'PORT' => getenv('PARTNER_PORT_main'), 'CLIENT' => getenv('TOLVEX_CLIENT'),
          'USER' => getenv('TOLVEX_USER'), 'PASSWD' => getenv('TOLVEX_PASSWD')];
$wrong = 0;
for ($i = 0; $i < 20; $i++) {
    $c = $i % 2 ? Tolvex\Connection::persistent($login) : new Tolvex\Connection($login);
    $n = random_int(1, 1000);
    $out = $c->function('Z_TABLE_TRANSFORM')->invoke(['I_FACTOR' => $n, 'T_ITEMS' => [['NAME' => "t$n", 'QTY' => 2]]]);
    if ($out['T_ITEMS'][0]['QTY'] !== 2 * $n || $out['T_LINES'][0]['TEXT'] !== "t$n x " . (2 * $n)) $wrong++;
    if ($i % 5 === 4) Tolvex\Connection::clearCache();
    unset($c);
}
echo "20 typed calls, wrong answers: $wrong\n";
