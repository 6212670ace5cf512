--TEST--
Failures: every kind of failure, made by the peer that causes it, comes out as one class, key and kind, says whether the call may have run, and gives the procedural warning the same key
--EXTENSIONS--
tolvex
--SKIPIF--
<?php
require __DIR__ . '/../tolvex_test.inc';
tolvex_test_need_partner();
if (tolvex_test_hostile_peer_bin() === null) die('skip no hostile peer: build the project (make native) or set HOSTILE_PEER');
?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
use Tolvex\Connection;

$peer = tolvex_test_hostile_peer();
// A port that nobody listens on: taken, then let go.
$free = stream_socket_server('tcp://127.0.0.1:0');
$closed = explode(':', stream_socket_get_name($free, false))[1];
fclose($free);

$def = [tolvex_scalar('I_X', 'IMPORT', 'C', 1, 0, true)];
function login(string $port, array $extra = []): array {
    return array_merge(['ASHOST' => '127.0.0.1', 'PORT' => $port, 'CLIENT' => '001', 'USER' => 'DEVELOPER',
                        'PASSWD' => 'secret', 'TIMEOUT' => '1'], $extra);
}

function outcome(callable $f): string {
    try {
        $f();
        return 'no failure';
    } catch (Tolvex\Exception $e) {
        return sprintf("%s [%s %d] %s mayHaveRun=%s\n  %s", get_class($e), $e->getKey(), $e->getGroup(),
                       $e->getKind(), var_export($e->mayHaveRun(), true), preg_replace('/:\d{4,5}\b/', ':PORT', $e->getMessage()));
    }
}

// The same failure through the functions: the key of its warning.
function procedural(array $login, bool $call, int $calls): string {
    global $def;
    $conn = @tolvex_open($login);
    if ($conn === false) {
        preg_match('/Key +: (\S+)/', error_get_last()['message'], $m);
        return 'open: ' . ($m[1] ?? '?');
    }
    $f = tolvex_function_define($conn, 'Z_ANY', $def);
    for ($i = 0; $i < $calls; $i++) {
        $rc = @tolvex_call_and_receive($f);
        if ($rc !== TOLVEX_OK) {
            preg_match('/Key +: (\S+)/', error_get_last()['message'], $m);
            return 'call: ' . ($m[1] ?? '?');
        }
    }
    return 'no failure';
}

// name => [login, calls to make (0: the open alone)]
$rows = [
    'a refused connect' => [login($closed), 1],
    'a logon never answered' => [login($peer['mute_logon']), 1],
    'a logon refused' => [login($peer['refuse_logon']), 1],
    'TLS to a peer that speaks none' => [login($peer['plain_to_tls'], ['TLS' => '1']), 1],
    'closed when the call came' => [login($peer['close_on_call']), 1],
    'closed after 10 bytes of the answer' => [login($peer['close_after']), 1],
    'an answer that stalls halfway' => [login($peer['stall']), 1],
    'an answer sent twice' => [login($peer['twice']), 2],
];
foreach (range(101, 110) as $group) $rows["a failure report of group $group"] = [login($peer["group_$group"]), 1];

foreach ($rows as $name => [$login, $calls]) {
    $started = microtime(true);
    $object = outcome(function () use ($login, $calls, $def) {
        $conn = new Connection($login);
        for ($i = 0; $i < $calls; $i++) $conn->call('Z_ANY', [], ['definition' => $def]);
    });
    // Every bound is TIMEOUT=1: nothing waits for long.
    $slow = microtime(true) - $started > 5 ? ' (TOO SLOW)' : '';
    echo "$name:\n  $object$slow\n  ", procedural($login, $calls > 0, $calls), "\n";
}
?>
--EXPECTF--
a refused connect:
  Tolvex\CommunicationException [RFC_ERROR_COMMUNICATION 102] connect_failed mayHaveRun=false
  Cannot open the connection: connect to partner 127.0.0.1:PORT failed: Connection refused
  open: RFC_ERROR_COMMUNICATION
a logon never answered:
  Tolvex\TimeoutException [RFC_TIMEOUT 102] timeout_unsent mayHaveRun=false
  Cannot open the connection: logon at partner 127.0.0.1:PORT failed: no answer within 1 s
  open: RFC_TIMEOUT
a logon refused:
  Tolvex\LogonException [RFC_ERROR_LOGON_FAILURE 103] logon_failure mayHaveRun=false
  Cannot open the connection: the hostile peer fails this call with group 103
  open: RFC_ERROR_LOGON_FAILURE
TLS to a peer that speaks none:
  Tolvex\CommunicationException [RFC_ERROR_COMMUNICATION 102] connect_failed mayHaveRun=false
  Cannot open the connection: TLS with partner 127.0.0.1 failed: %s
  open: RFC_ERROR_COMMUNICATION
closed when the call came:
  Tolvex\CommunicationException [RFC_ERROR_COMMUNICATION 102] communication mayHaveRun=true
  Z_ANY: CALL to partner failed: connection closed by partner
  call: RFC_ERROR_COMMUNICATION
closed after 10 bytes of the answer:
  Tolvex\CommunicationException [RFC_ERROR_COMMUNICATION 102] communication mayHaveRun=true
  Z_ANY: CALL to partner failed: connection closed by partner
  call: RFC_ERROR_COMMUNICATION
an answer that stalls halfway:
  Tolvex\TimeoutException [RFC_TIMEOUT 102] timeout mayHaveRun=true
  Z_ANY: the answer to Z_ANY did not arrive within the call's bound (1 s); connection closed
  call: RFC_TIMEOUT
an answer sent twice:
  Tolvex\CommunicationException [RFC_ERROR_PROTOCOL 107] protocol mayHaveRun=true
  Z_ANY: CALL to partner failed: protocol error: the peer sent CALL-REPLY numbered 2 while the answer to request 3 was due; connection closed
  call: RFC_ERROR_PROTOCOL
a failure report of group 101:
  Tolvex\Exception [RFC_ERROR_PROGRAM 101] program_error mayHaveRun=false
  Z_ANY: the hostile peer fails this call with group 101
  call: RFC_ERROR_PROGRAM
a failure report of group 102:
  Tolvex\CommunicationException [RFC_ERROR_COMMUNICATION 102] communication mayHaveRun=true
  Z_ANY: the hostile peer fails this call with group 102
  call: RFC_ERROR_COMMUNICATION
a failure report of group 103:
  Tolvex\LogonException [RFC_ERROR_LOGON_FAILURE 103] logon_failure mayHaveRun=false
  Z_ANY: the hostile peer fails this call with group 103
  call: RFC_ERROR_LOGON_FAILURE
a failure report of group 104:
  Tolvex\SystemFailureException [RFC_ERROR_SYSTEM_FAILURE 104] system_failure mayHaveRun=true
  Z_ANY: the hostile peer fails this call with group 104
  call: RFC_ERROR_SYSTEM_FAILURE
a failure report of group 105:
  Tolvex\RemoteException [RFC_ERROR_APPLICATION_EXCEPTION 105] application_exception mayHaveRun=false
  Z_ANY: the hostile peer fails this call with group 105
  call: RFC_ERROR_APPLICATION_EXCEPTION
a failure report of group 106:
  Tolvex\SystemFailureException [RFC_ERROR_RESOURCE 106] remote_resource mayHaveRun=false
  Z_ANY: the hostile peer fails this call with group 106
  call: RFC_ERROR_RESOURCE
a failure report of group 107:
  Tolvex\CommunicationException [RFC_ERROR_PROTOCOL 107] protocol mayHaveRun=true
  Z_ANY: the hostile peer fails this call with group 107
  call: RFC_ERROR_PROTOCOL
a failure report of group 108:
  Tolvex\SystemFailureException [RFC_ERROR_INTERNAL 108] internal mayHaveRun=true
  Z_ANY: the hostile peer fails this call with group 108
  call: RFC_ERROR_INTERNAL
a failure report of group 109:
  Tolvex\CommunicationException [RFC_ERROR_CANCELLED 109] cancelled mayHaveRun=true
  Z_ANY: the hostile peer fails this call with group 109
  call: RFC_ERROR_CANCELLED
a failure report of group 110:
  Tolvex\CommunicationException [RFC_ERROR_BUSY 110] busy mayHaveRun=false
  Z_ANY: the hostile peer fails this call with group 110
  call: RFC_ERROR_BUSY
