--TEST--
Tolvex\Connection: interfaces given as definition arrays are used without discovery (a server program too); tolvex.cached_interfaces=0 caches none
--EXTENSIONS--
tolvex
--INI--
tolvex.cached_interfaces=0
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_port(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
require __DIR__ . '/../tolvex_server.inc';
use Tolvex\Connection;

$dir = tolvex_test_trace_dir();
function discoveries(string $dir): int {
    $n = 0;
    foreach (glob("$dir/*.trc") as $f) $n += substr_count(file_get_contents($f), 'RfcCallReceive RFC_GET_FUNCTION_INTERFACE_P ->');
    return $n;
}
function cached(): string {
    ob_start();
    phpinfo(INFO_MODULES);
    preg_match('/Cached interfaces\s*(?:=>\s*)?(\d+)/', strip_tags(ob_get_clean()), $m);
    return $m[1];
}
$conn = new Connection(tolvex_test_login(['TRACE' => '1']));

echo "-- no cache: each use is discovered\n";
$conn->function('Z_ECHO_STRUCT');
$conn->function('Z_ECHO_STRUCT');
echo discoveries($dir), ' discoveries, ', cached(), " cached\n";

echo "-- given definitions: none\n";
$before = discoveries($dir);
$f = $conn->function('Z_RAISE', tolvex_def_raise());
echo $f->name(), ' ', json_encode($f->invoke(['I_EXCEPTION' => ''])), "\n";
echo json_encode($conn->call('Z_RAISE', ['I_EXCEPTION' => ''], ['definition' => tolvex_def_raise()])), "\n";
$t = $conn->transaction();
$t->call('Z_RAISE', ['I_EXCEPTION' => ''], ['definition' => tolvex_def_raise()]);
$t->commit();
echo discoveries($dir) - $before, " discoveries\n";
// The given definition is the one checked against: its field is 30 long.
try {
    $conn->call('Z_RAISE', ['I_EXCEPTION' => str_repeat('x', 31)], ['definition' => tolvex_def_raise()]);
} catch (Tolvex\ValueException $e) {
    echo $e->getMessage(), "\n";
}
foreach ([['definition' => 'Z_RAISE'], ['rtrim' => 'no'], ['truncate' => 1]] as $bad) {
    try {
        $conn->call('Z_RAISE', ['I_EXCEPTION' => ''], $bad);
    } catch (Tolvex\ValueException $e) {
        echo $e->getMessage(), "\n";
    }
}

echo "-- over a TPNAME connection to a server program\n";
$program = tolvex_test_program('DG');
$server = tolvex_test_start_server(__DIR__ . '/oo_server.inc', $program);
$through = new Connection(['GWHOST' => '127.0.0.1', 'GWSERV' => tolvex_test_port(), 'TPNAME' => $program]);
$out = $through->function('Z_TABLE_TRANSFORM', tolvex_def_table_transform())
                ->invoke(['I_FACTOR' => 3, 'T_ITEMS' => [['NAME' => 'gear', 'QTY' => 2, 'PRICE' => '1.50']]]);
echo json_encode([$out['E_COUNT'], $out['T_LINES']]), "\n";
echo json_encode($through->call('Z_RAISE', ['I_EXCEPTION' => ''], ['definition' => tolvex_def_raise()])), "\n";
[$events, $err] = tolvex_test_stop_server($server);
echo $err;
?>
--EXPECT--
-- no cache: each use is discovered
2 discoveries, 0 cached
-- given definitions: none
Z_RAISE {"E_RESULT":"NO EXCEPTION"}
{"E_RESULT":"NO EXCEPTION"}
0 discoveries
Z_RAISE: I_EXCEPTION: 31 bytes do not fit a CHAR of 30 (the option 'truncate' cuts it)
Z_RAISE: the option 'definition' is a definition array, not string
Z_RAISE: the option 'rtrim' is true or false, not string
Z_RAISE: the option 'truncate' is true or false, not int
-- over a TPNAME connection to a server program
[1,[{"LINE":"000001","TEXT":"gear x 6"}]]
{"E_RESULT":"NO EXCEPTION"}
