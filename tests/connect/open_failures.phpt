--TEST--
tolvex_open: every failure says what went wrong, and leaves no resource
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';

// A port that nothing listens on: bind one, note it, close it.
$s = stream_socket_server('tcp://127.0.0.1:0');
$closed_port = (int) substr(strrchr(stream_socket_get_name($s, false), ':'), 1);
fclose($s);

$cases = [
    'unknown keyword' => tolvex_test_login(['COLOUR' => 'blue']),
    'a % in the text' => ['ASHOST' => '127.0.0.1', 'w%zd%q' => 'x'],
    'no ASHOST' => ['USER' => 'X'],
    'empty connect string' => [0 => 'ASHOST=127.0.0.1'],
    'string argument' => 'ASHOST=127.0.0.1',
    'unknown host' => ['ASHOST' => 'no-such-host.invalid', 'PORT' => '3300'],
    'refused port' => ['ASHOST' => '127.0.0.1', 'PORT' => $closed_port],
    'wrong password' => ['PASSWD' => 'wrong'] + tolvex_test_login(),
    'unknown user' => ['USER' => 'NOBODY'] + tolvex_test_login(),
    'bad timeout' => tolvex_test_login(['TIMEOUT' => 'soon']),
];
foreach ($cases as $name => $login) {
    echo "-- $name\n";
    $before = count(get_resources());
    var_dump(tolvex_open($login));
    var_dump(count(get_resources()) === $before);
}
?>
--EXPECTF--
-- unknown keyword

Warning: tolvex_open(): RFC Error Info :
Group    : 101
Key      : RFC_INVALID_PARAMETER
Message  : connect string: unknown keyword COLOUR
 in %s on line %d
bool(false)
bool(true)
-- a % in the text

Warning: tolvex_open(): RFC Error Info :
Group    : 101
Key      : RFC_INVALID_PARAMETER
Message  : connect string: unknown keyword W%ZD%Q
 in %s on line %d
bool(false)
bool(true)
-- no ASHOST

Warning: tolvex_open(): RFC Error Info :
Group    : 101
Key      : RFC_INVALID_PARAMETER
Message  : connect string: ASHOST missing
 in %s on line %d
bool(false)
bool(true)
-- empty connect string

Warning: tolvex_open(): RFC Error Info :
Group    : 101
Key      : RFC_INVALID_PARAMETER
Message  : connect string: ASHOST missing
 in %s on line %d
bool(false)
bool(true)
-- string argument

Warning: tolvex_open(): RFC Error Info :
Group    : 101
Key      : RFC_INVALID_PARAMETER
Message  : connect string: ASHOST missing
 in %s on line %d
bool(false)
bool(true)
-- unknown host

Warning: tolvex_open(): RFC Error Info :
Group    : 102
Key      : RFC_ERROR_COMMUNICATION
Message  : partner host 'no-such-host.invalid' service '3300' unknown: %s
 in %s on line %d
bool(false)
bool(true)
-- refused port

Warning: tolvex_open(): RFC Error Info :
Group    : 102
Key      : RFC_ERROR_COMMUNICATION
Message  : connect to partner 127.0.0.1:%d failed: Connection refused
 in %s on line %d
bool(false)
bool(true)
-- wrong password

Warning: tolvex_open(): RFC Error Info :
Group    : 103
Key      : RFC_ERROR_LOGON_FAILURE
Message  : Name or password is incorrect (repeat logon) for user DEVELOPER in client 001
 in %s on line %d
bool(false)
bool(true)
-- unknown user

Warning: tolvex_open(): RFC Error Info :
Group    : 103
Key      : RFC_ERROR_LOGON_FAILURE
Message  : Name or password is incorrect (repeat logon) for user NOBODY in client 001
 in %s on line %d
bool(false)
bool(true)
-- bad timeout

Warning: tolvex_open(): RFC Error Info :
Group    : 101
Key      : RFC_INVALID_PARAMETER
Message  : connect string: TIMEOUT must be a positive number of seconds
 in %s on line %d
bool(false)
bool(true)
