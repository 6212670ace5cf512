--TEST--
tolvex_get_ticket: a signed ticket when the login asks for one, a clear failure otherwise; the ticket logs on
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
$plain = tolvex_open(tolvex_test_login());
var_dump(tolvex_get_ticket($plain));
echo strstr(tolvex_error(), 'Message'), "\n";

$conn = tolvex_open(tolvex_test_login(['GETTICKET' => '1']));
$ticket = tolvex_get_ticket($conn);
var_dump(is_string($ticket) && strlen($ticket) > 40);

// The ticket replaces the password ...
$by_ticket = tolvex_open(['ASHOST' => '127.0.0.1', 'PORT' => tolvex_test_port(), 'TICKET' => $ticket]);
echo tolvex_attributes($by_ticket)['user'], "\n";
// ... and a ticket changed by one character is refused.
$forged = $ticket;
$forged[5] = $forged[5] === 'A' ? 'B' : 'A';
var_dump(@tolvex_open(['ASHOST' => '127.0.0.1', 'PORT' => tolvex_test_port(), 'TICKET' => $forged]));
echo strstr(error_get_last()['message'], 'Message');

var_dump(tolvex_get_ticket(42));
?>
--EXPECTF--
Warning: tolvex_get_ticket(): Unable get SSO ticket in %s on line %d
bool(false)
Message : the partner issued no logon ticket: open the connection with GETTICKET=1
Internal: 

bool(true)
DEVELOPER
bool(false)
Message  : logon ticket %s

Warning: tolvex_get_ticket(): Invalid resource for RFC connection in %s on line %d
bool(false)
