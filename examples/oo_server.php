<?php
// A server program of closures: registers at the gateway and answers
// Z_GREET until its registration is cancelled. oo_client.php starts it.
//
//   php -d extension=/path/to/tolvex.so examples/oo_server.php PROGRAM_ID GWHOST GWSERV

[, $program, $host, $service] = $argv + [null, 'TOLVEX_OO_EXAMPLE', '127.0.0.1', 'gw00'];

$server = new Tolvex\Server(['PROGRAM_ID' => $program, 'GWHOST' => $host, 'GWSERV' => $service]);

// The handler gets the imports and tables as one array and returns the
// exports and tables as one array; a RemoteException raises its key.
$server->handle('Z_GREET', [
    ['name' => 'I_NAME', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 20]]],
    ['name' => 'E_GREETING', 'type' => 'EXPORT', 'def' => [['abap' => 'C', 'len' => 40]]],
    ['name' => 'T_WORDS', 'type' => 'TABLE', 'def' => [['name' => 'WORD', 'abap' => 'C', 'len' => 20]]],
], function (array $in): array {
    if ($in['I_NAME'] === '') throw new Tolvex\RemoteException('NO_NAME');
    $greeting = "Hello, {$in['I_NAME']}!";
    return ['E_GREETING' => $greeting, 'T_WORDS' => array_map(fn($w) => ['WORD' => $w], explode(' ', $greeting))];
});

$server->serve();  // until the registration is cancelled (or $server->stop() in a handler)
