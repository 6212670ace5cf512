<?php
// Opens a connection, shows what the partner says about it, closes it.
//
//   php -d extension=/path/to/tolvex.so examples/connect.php
//
// The login comes from the environment (login.inc).

require __DIR__ . '/login.inc';
$login = example_login();

$conn = tolvex_open($login);
if ($conn === false) {
    // tolvex_open has raised a warning that says why.
    exit(1);
}

echo "Connected to {$login['ASHOST']} as {$login['USER']}:\n";
foreach (tolvex_attributes($conn) as $name => $value) {
    printf("  %-17s %s\n", $name, trim($value));
}

tolvex_close($conn);
echo "Connection closed.\n";
