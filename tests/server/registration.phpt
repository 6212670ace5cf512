--TEST--
Server connections: accept variants, registration counters with several servers, cancel, allow-start-program
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_server.inc';
$port = tolvex_test_port();

echo "-- accept\n";
foreach (['empty array' => [], 'keys 0, 1 and 3' => [0 => 'prog', 1 => '-t', 3 => '-aX'],
          'string keys only' => ['a' => '-aX'], 'an integer' => 42] as $name => $arg) {
    var_dump(@tolvex_server_accept($arg));
    echo "$name: ", strstr(error_get_last()['message'], 'Message'), "\n";
}
$program = tolvex_test_program('REG');
var_dump(tolvex_server_register_check($program, '127.0.0.1', $port));
$own = tolvex_server_accept("me -a $program -g 127.0.0.1 -x $port");
var_dump(get_resource_type($own));
echo "registered, not yet waiting: ", json_encode(tolvex_server_register_check($program, '127.0.0.1', $port)), "\n";
tolvex_close($own);
echo "closed: ", json_encode(tolvex_test_wait_counters($program, fn($c) => $c['ntotal'] === 0)), "\n";

// A connection that a script never closes is closed when its request ends.
$p = proc_open([PHP_BINARY, '-n', '-d', 'extension=' . tolvex_test_module(), '-r',
    '$c = tolvex_server_accept("left -a ' . $program . ' -g 127.0.0.1 -x ' . $port . '");
     $n = tolvex_server_register_check("' . $program . '", "127.0.0.1", "' . $port . '"); echo $n["ntotal"];'],
    [1 => ['pipe', 'w']], $pipes);
echo "registered while its script ran: ", stream_get_contents($pipes[1]), "\n";
proc_close($p);
echo "after its request ended: ", tolvex_test_wait_counters($program, fn($c) => $c['ntotal'] === 0)['ntotal'], "\n";

echo "-- several servers\n";
$a = tolvex_test_start_server(__DIR__ . '/slow_server.inc', $program);
$b = tolvex_test_start_server(__DIR__ . '/slow_server.inc', $program, [], 2);
$c = tolvex_test_start_server(__DIR__ . '/slow_server.inc', $program, [3], 2);
echo "two ready, one initialising: ", json_encode(tolvex_test_wait_counters($program, fn($c) => $c['ntotal'] === 3)), "\n";
// A caller in another process keeps one server busy for a while.
$caller = proc_open([PHP_BINARY, '-n', '-d', 'extension=' . tolvex_test_module(), '-r',
    '$c = tolvex_open(["GWHOST" => "127.0.0.1", "GWSERV" => "' . $port . '", "TPNAME" => "' . $program . '"]);
     $f = tolvex_function_define($c, "Z_SLEEP", [["name" => "I_SECONDS", "type" => "IMPORT", "def" => [["abap" => "I"]]],
                                             ["name" => "E_SLEPT", "type" => "EXPORT", "def" => [["abap" => "I"]]]]);
     tolvex_import($f, "I_SECONDS", 2); echo tolvex_call_and_receive($f), tolvex_export($f, "E_SLEPT");'],
    [1 => ['pipe', 'w']], $pipes);
echo "one busy: ", json_encode(tolvex_test_wait_counters($program, fn($c) => $c['nbusy'] === 1)), "\n";
echo "the caller got: ", stream_get_contents($pipes[1]), "\n";
proc_close($caller);
echo "cancel: ", json_encode(tolvex_server_register_cancel($program, '127.0.0.1', $port)), "\n";
foreach ([$a, $b, $c] as $s) echo tolvex_test_stop_server($s)[1];
echo "after cancel: ", json_encode(tolvex_server_register_check($program, '127.0.0.1', $port)), "\n";

echo "-- a gateway that is not there\n";
$s = stream_socket_server('tcp://127.0.0.1:0');
$closed = (int) substr(strrchr(stream_socket_get_name($s, false), ':'), 1);
fclose($s);
var_dump(tolvex_server_register_check($program, '127.0.0.1', $closed) === TOLVEX_FAILURE);
var_dump(tolvex_server_register_cancel($program, '127.0.0.1', $closed) === TOLVEX_FAILURE);

echo "-- allow start program\n";
var_dump(tolvex_allow_start_program(), tolvex_allow_start_program('prog1,prog2', 'ignored'));
var_dump(tolvex_allow_start_program('../bin/sh'));
try {
    tolvex_allow_start_program(1, 2, 3);
} catch (ArgumentCountError $e) {
    echo $e->getMessage(), "\n";
}
?>
--EXPECTF--
-- accept
bool(false)
empty array: Message : no program ID given (-a)
Internal: 

bool(false)
keys 0, 1 and 3: Message : no program ID given (-a)
Internal: 

bool(false)
string keys only: Message : no program ID given (-a)
Internal: 

bool(false)
an integer: Message : no program ID given (-a)
Internal: 

array(4) {
  ["ntotal"]=>
  int(0)
  ["ninit"]=>
  int(0)
  ["nready"]=>
  int(0)
  ["nbusy"]=>
  int(0)
}
string(13) "tolvex handle"
registered, not yet waiting: {"ntotal":1,"ninit":1,"nready":0,"nbusy":0}
closed: {"ntotal":0,"ninit":0,"nready":0,"nbusy":0}
registered while its script ran: 1
after its request ended: 0
-- several servers
two ready, one initialising: {"ntotal":3,"ninit":1,"nready":2,"nbusy":0}
one busy: {"ntotal":3,"ninit":%d,"nready":%d,"nbusy":1}
the caller got: 02
cancel: {"ntotal":3,"ncancel":3}
after cancel: {"ntotal":0,"ninit":0,"nready":0,"nbusy":0}
-- a gateway that is not there
bool(true)
bool(true)
-- allow start program
bool(true)
bool(true)

Warning: tolvex_allow_start_program(): RfcAllowStartProgram failed with code = 19 in %s on line %d
bool(false)
Wrong parameter count for tolvex_allow_start_program()
