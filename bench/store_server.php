<?php
// A Tolvex\Server program for the TID store benchmark: Z_TRFC_LOG writes one
// row per call into PostgreSQL; with "store" the TIDs are kept in the store
// on the same connection (the row and the mark commit together), with "none"
// in the server's own memory (the row commits on its own).
[, $program, $host, $service, $mode] = $argv;
$pdo = new PDO(getenv('TOLVEX_PG_DSN'), getenv('TOLVEX_PG_USER'), getenv('TOLVEX_PG_PASSWORD'),
               [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
$pdo->exec('CREATE TABLE IF NOT EXISTS bench_work (k VARCHAR(20) NOT NULL, text VARCHAR(40) NOT NULL)');
$server = new Tolvex\Server(['PROGRAM_ID' => $program, 'GWHOST' => $host, 'GWSERV' => $service]);
if ($mode === 'store') $server->transactionStore($pdo, 'bench_tids');
$insert = $pdo->prepare('INSERT INTO bench_work (k, text) VALUES (?, ?)');
$server->handle('Z_TRFC_LOG', [
    ['name' => 'I_KEY', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 20]]],
    ['name' => 'I_TEXT', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 40]]],
], function (array $in) use ($insert) {
    $insert->execute([$in['I_KEY'], $in['I_TEXT']]);
});
$server->serve();
