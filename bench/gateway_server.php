<?php
// A PHP server program for the gateway benchmark: answers Z_RAISE (an empty
// I_EXCEPTION gives E_RESULT "NO EXCEPTION") until its registration ends.
[, $program, $host, $service] = $argv;
$f = tolvex_function_define(0, 'Z_RAISE', [
    ['name' => 'I_EXCEPTION', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 30]]],
    ['name' => 'E_RESULT', 'type' => 'EXPORT', 'def' => [['abap' => 'C', 'len' => 30]]]]);
function Z_RAISE($f) {
    $e = tolvex_server_import($f, 'I_EXCEPTION');
    if ($e !== '') return $e;
    tolvex_server_export($f, 'E_RESULT', 'NO EXCEPTION');
}
$conn = tolvex_server_accept(['bench', '-a', $program, '-g', $host, '-x', $service]) or exit(1);
while (($rc = tolvex_server_dispatch($conn, ['Z_RAISE' => $f], 1)) === TOLVEX_OK || $rc === TOLVEX_RETRY) {
}
