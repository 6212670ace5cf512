<?php
// Opens a connection, shows what the partner says about it, closes it.
//
//   php -d extension=/path/to/tolvex.so examples/connect.php
//
// The login comes from the environment, so no password sits in the script:
// TOLVEX_ASHOST, TOLVEX_PORT (or TOLVEX_SYSNR), TOLVEX_CLIENT, TOLVEX_USER,
// TOLVEX_PASSWD.

$login = [
    'ASHOST' => getenv('TOLVEX_ASHOST') ?: '127.0.0.1',
    'CLIENT' => getenv('TOLVEX_CLIENT') ?: '001',
    'USER' => getenv('TOLVEX_USER') ?: 'DEVELOPER',
    'PASSWD' => (string) getenv('TOLVEX_PASSWD'),
    'LANG' => 'EN',
];
if (getenv('TOLVEX_PORT')) {
    $login['PORT'] = getenv('TOLVEX_PORT');
} else {
    $login['SYSNR'] = getenv('TOLVEX_SYSNR') ?: '00';
}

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
