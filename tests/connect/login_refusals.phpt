--TEST--
tolvex_open: login values and keys that cannot be taken are refused with the key named, never the value
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
$password = tolvex_test_login()['PASSWD'];
$cases = [
    'language' => ['LANG' => 'XYZ'],
    'code page' => ['CODEPAGE' => 'abcd'],
    'trace' => ['TRACE' => 'abc'],
    'ticket request' => ['GETTICKET' => 'yes'],
    'ticket beside a user' => ['TICKET' => 'T1CKET-S3CRET'],
    'password cut by a zero byte' => ['PASSWD' => "$password\0x"],
    'key with a blank' => ['CLIENT=000 USER' => 'x'],
    'key with a zero byte' => ["LANG\0" => 'EN'],
];
foreach ($cases as $what => $change) {
    // Keys are matched without regard to case, so a lower-case key is checked too.
    $conn = @tolvex_open(array_merge(tolvex_test_login(), $change));
    $message = error_get_last()['message'];
    $shown = str_contains($message, "Message  : ") ? strstr($message, "Message  : ") : substr(strstr($message, ': '), 2);
    $leak = str_contains($message, 'S3CRET') || str_contains($message, $password);
    echo "$what: ", var_export($conn, true), ", ", trim($shown), $leak ? " (SHOWS A SECRET)" : "", "\n";
}
$login = tolvex_test_login(['lang' => 'english']);
unset($login['LANG']);
$lower = @tolvex_open($login);
echo "lower-case key: ", var_export($lower, true), ", ", trim(strstr(error_get_last()['message'], "Message  : ")), "\n";
// One key twice in different case: refused by its name, not logged on as either user.
$twice = @tolvex_open(tolvex_test_login(['user' => 'NOBODY']));
echo "key twice: ", var_export($twice, true), ", ", trim(strstr(error_get_last()['message'], "Message  : ")), "\n";

// What the rules still take: a good password logs on, a ticket alone logs on.
$conn = tolvex_open(tolvex_test_login(['LANG' => 'de', 'TRACE' => '0', 'GETTICKET' => '1', 'CODEPAGE' => '4110']));
$ticket = tolvex_get_ticket($conn);
$by_ticket = tolvex_open(['ASHOST' => '127.0.0.1', 'PORT' => tolvex_test_port(), 'TICKET' => $ticket]);
echo tolvex_attributes($by_ticket)['user'], "\n";

// The object API refuses the same login before anything is sent.
try {
    new Tolvex\Connection(tolvex_test_login(['PASSWD' => "$password\0x"]));
} catch (Tolvex\ValueException $e) {
    echo get_class($e), ": ", $e->getMessage(), "\n";
}
?>
--EXPECT--
language: false, Message  : connect string: LANG must be a language: one letter or digit (E, D), or a two-letter ISO code (EN, DE)
code page: false, Message  : connect string: CODEPAGE must be a code page of four digits (1100, 4110, ...)
trace: false, Message  : connect string: TRACE must be 0 or 1
ticket request: false, Message  : connect string: GETTICKET must be 0 or 1
ticket beside a user: false, Message  : connect string: TICKET logs on as the user and client of the ticket; leave out USER
password cut by a zero byte: false, The value of login key PASSWD holds a zero byte
key with a blank: false, Login key 'CLIENT=000 USER' is not a key: a key is a word without blanks, quotes, '=' or zero bytes
key with a zero byte: false, Login key 'LANG?' is not a key: a key is a word without blanks, quotes, '=' or zero bytes
lower-case key: false, Message  : connect string: LANG must be a language: one letter or digit (E, D), or a two-letter ISO code (EN, DE)
key twice: false, Message  : connect string: keyword USER is given twice (keys are read in any case)
DEVELOPER
Tolvex\ValueException: Cannot open the connection: The value of login key PASSWD holds a zero byte
