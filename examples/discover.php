<?php
// Asks the partner for the interface of Z_ECHO_STRUCT, calls it through what
// it was told, and prints the function module as an HTML debug listing.
//
//   php -d extension=/path/to/tolvex.so examples/discover.php
//
// The login comes from the environment, as in connect.php.

require __DIR__ . '/login.inc';
$login = example_login();

$conn = tolvex_open($login);
if ($conn === false) {
    exit(1);
}
// No definition array: the remote system describes the module.
$f = tolvex_function_discover($conn, 'Z_ECHO_STRUCT');
if ($f === false) {
    exit(1);
}

echo "Parameters of Z_ECHO_STRUCT:\n";
foreach (tolvex_function_interface($f) as $p) {
    $items = array_map(fn($i) => ($i['name'] === '' ? '' : "$i[name]:") . "$i[abap]$i[len]", $p['def']);
    printf("  %-9s %-6s %s\n", $p['name'], $p['type'], implode(' ', $items));
}

tolvex_import($f, 'I_STRUCT', ['CHAR' => 'ABC', 'INT' => 42, 'NUM' => '7', 'PACKED' => '-12.5', 'DATE' => date('Ymd')]);
if (tolvex_call_and_receive($f) !== TOLVEX_OK) {
    exit(1);
}
echo "\nE_SUMMARY: ", tolvex_export($f, 'E_SUMMARY'), "\n\n";

// Values only; leave out the second argument to see the definition as well.
tolvex_function_debug_info($f, true);
echo "\n";

tolvex_function_free($f);
tolvex_close($conn);
