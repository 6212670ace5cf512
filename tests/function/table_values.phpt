--TEST--
Table functions: text forms of every field type, raw bytes, and the row operations
--EXTENSIONS--
tolvex
--FILE--
<?php
$f = tolvex_function_define(0, 'Z_LOCAL', [
    ['name' => 'T_ALL', 'type' => 'TABLE', 'def' => [
        ['name' => 'C5', 'abap' => 'C', 'len' => 5], ['name' => 'D', 'abap' => 'D'], ['name' => 'T', 'abap' => 'T'],
        ['name' => 'N6', 'abap' => 'N', 'len' => 6], ['name' => 'N2', 'abap' => 'N', 'len' => 2],
        ['name' => 'P', 'abap' => 'P', 'len' => 5, 'dec' => 2], ['name' => 'X4', 'abap' => 'X', 'len' => 4],
        ['name' => 'F', 'abap' => 'F'], ['name' => 'I', 'abap' => 'I'], ['name' => 'S', 'abap' => 's'],
        ['name' => 'B', 'abap' => 'b']]],
]);

function roundtrip($f, array $row) {
    tolvex_table_init($f, 'T_ALL');
    tolvex_table_append($f, 'T_ALL', $row);
    $r = tolvex_table_read($f, 'T_ALL', 1);
    $r['X4'] = bin2hex($r['X4']);
    return $r;
}

echo "-- initial values\n";
echo json_encode(roundtrip($f, [])), "\n";

// field => [value written, value read back]
$cases = [
    'C5' => [['AB', 'AB'], ['  AB ', '  AB'], ['ABCDEFG', 'ABCDE'], ['', ''], ["A\0BC", 'A']],
    'D' => [['', '00000000'], ['20261222', '20261222'], ['2026', '2026    ']],
    'T' => [['12', '12    '], ['', '000000'], ['235959', '235959']],
    'N6' => [['42', '42'], ['', '0'], ['000120', '120'], ['AB', 'AB']],
    'N2' => [['987', '98']],
    'P' => [['123.45', '123.45'], ['-0.5', '-0.50'], ['', '0.00'], ['1.005', '1.01'], ['-99999.99', '-99999.99']],
    'X4' => [["\x01\x02", '01020000'], ["\x00\xff\x00\xfe\x05\x06", '00ff00fe'], ['', '00000000']],
    'F' => [['2.5', '2.500000'], ['', '0.000000'], ['-1e3', '-1000.000000']],
    'I' => [['12abc', '12'], ['abc', '0'], ['-2147483648', '-2147483648']],
    'S' => [['32767', '32767'], ['32768', '-32768'], ['70000', '4464'], ['-1', '-1']],
    'B' => [['300', '44'], ['-1', '255'], ['255', '255']],
];
echo "-- text forms\n";
foreach ($cases as $field => $list) {
    foreach ($list as [$in, $want]) {
        $got = roundtrip($f, [strtolower($field) => $in])[$field];
        $label = $field === 'X4' ? bin2hex($in) : json_encode($in);
        printf("%-3s %-22s %s\n", $field, $label, $got === $want ? 'ok' : "GOT " . json_encode($got) . " WANT " . json_encode($want));
    }
}

echo "-- whole numbers take the text they would print as\n";
$n = roundtrip($f, ['I' => 70000, 'S' => 70000, 'B' => 300, 'F' => -3, 'C5' => 1234567, 'N2' => 987, 'P' => -12,
                    'X4' => 12345, 'D' => 5, 'T' => PHP_INT_MIN]);
echo json_encode($n), "\n";

echo "-- a digit-only item name and a name given twice\n";
$odd = tolvex_function_define(0, 'Z_ODD', [
    ['name' => 'T', 'type' => 'TABLE', 'def' => [['name' => 'A', 'abap' => 'C', 'len' => 2], ['name' => '7', 'abap' => 'I'],
                                                ['name' => 'A', 'abap' => 'C', 'len' => 2]]]]);
// The key '7' is an integer key to PHP, so the row's walk stops there.
tolvex_table_append($odd, 'T', ['a' => 'xy', '7' => 5]);
var_export(tolvex_table_read($odd, 'T', 1));
echo "\n";
// Distinct names, one of them digits: each row read is an array of its own
// that grows as any array with that integer key does.
$mixed = tolvex_function_define(0, 'Z_MIXED', [
    ['name' => 'T', 'type' => 'TABLE', 'def' => [['name' => 'A', 'abap' => 'C', 'len' => 2], ['name' => '7', 'abap' => 'I'],
                                                ['name' => 'B', 'abap' => 'C', 'len' => 2]]]]);
tolvex_table_append($mixed, 'T', ['A' => 'xy', 'B' => 'z']);
tolvex_table_append($mixed, 'T', ['B' => 'q']);
$first = tolvex_table_read($mixed, 'T', 1);
$second = tolvex_table_read($mixed, 'T', 2);
$first[] = 'added';
$first['A'] = 'changed';
echo json_encode([$first, $second, tolvex_table_read($mixed, 'T', 1)]), "\n";

echo "-- row operations\n";
$t = tolvex_function_define(0, 'Z_ROWS', [
    ['name' => 'T', 'type' => 'TABLE', 'def' => [['name' => 'K', 'abap' => 'C', 'len' => 3], ['name' => 'V', 'abap' => 'I']]],
], true);
var_dump(tolvex_table_rows($t, 'T'));           // never used: created, 0
foreach (['a', 'b', 'c'] as $i => $k) tolvex_table_append($t, 't', ['k' => $k, 'v' => $i + 1]);
tolvex_table_insert($t, 'T', ['K' => 'new'], 1);
tolvex_table_insert($t, 'T', ['K' => 'end'], 5);
tolvex_table_modify($t, 'T', ['V' => 99], 3);   // K of row 3 goes back to initial
tolvex_table_remove($t, 'T', 2);
$rows = [];
for ($i = 1; $i <= tolvex_table_rows($t, 'T'); $i++) $rows[] = tolvex_table_read($t, 'T', $i);
echo json_encode($rows), "\n";                  // keep_blanks: K keeps its blanks
$row = ['k' => 'zz'];
tolvex_table_append($t, 'T', $row);
var_dump(array_keys($row) === ['k']);

echo "-- failures\n";
var_dump(tolvex_table_read($t, 'T', 99));
var_dump(tolvex_table_read($t, 'T', 0));
var_dump(tolvex_table_remove($t, 'T', 0));
var_dump(tolvex_table_insert($t, 'T', [], 99));
var_dump(tolvex_table_append($t, 'T', ['NOPE' => 1]));
var_dump(tolvex_table_rows($t, 'T'));
var_dump(tolvex_table_append($t, 'MISSING', []));
var_dump(tolvex_table_read($t, 'MISSING', 1));
var_dump(tolvex_table_rows($t, 'MISSING'));
var_dump(tolvex_table_init($t, 'T'), tolvex_table_rows($t, 'T'));
tolvex_table_append($t, 'T', [0 => 'ignored', 'K' => 'not read']);
echo json_encode(tolvex_table_read($t, 'T', 1)), "\n";
var_dump(tolvex_table_rows(0, 'T'));
?>
--EXPECTF--
-- initial values
{"C5":"","D":"00000000","T":"000000","N6":"0","N2":"0","P":"0.00","X4":"00000000","F":"0.000000","I":"0","S":"0","B":"0"}
-- text forms
C5  "AB"                   ok
C5  "  AB "                ok
C5  "ABCDEFG"              ok
C5  ""                     ok
C5  "A\u0000BC"            ok
D   ""                     ok
D   "20261222"             ok
D   "2026"                 ok
T   "12"                   ok
T   ""                     ok
T   "235959"               ok
N6  "42"                   ok
N6  ""                     ok
N6  "000120"               ok
N6  "AB"                   ok
N2  "987"                  ok
P   "123.45"               ok
P   "-0.5"                 ok
P   ""                     ok
P   "1.005"                ok
P   "-99999.99"            ok
X4  0102                   ok
X4  00ff00fe0506           ok
X4                         ok
F   "2.5"                  ok
F   ""                     ok
F   "-1e3"                 ok
I   "12abc"                ok
I   "abc"                  ok
I   "-2147483648"          ok
S   "32767"                ok
S   "32768"                ok
S   "70000"                ok
S   "-1"                   ok
B   "300"                  ok
B   "-1"                   ok
B   "255"                  ok
-- whole numbers take the text they would print as
{"C5":"12345","D":"5       ","T":"-92233","N6":"0","N2":"98","P":"-12.00","X4":"31323334","F":"-3.000000","I":"70000","S":"4464","B":"44"}
-- a digit-only item name and a name given twice
array (
  'A' => 'xy',
  7 => '0',
)
[{"A":"changed","7":"0","B":"z","8":"added"},{"A":"","7":"0","B":"q"},{"A":"xy","7":"0","B":"z"}]
-- row operations
int(0)
[{"K":"new","V":"0"},{"K":"   ","V":"99"},{"K":"c  ","V":"3"},{"K":"end","V":"0"}]
bool(true)
-- failures

Warning: tolvex_table_read(): CALDBG: ItGetLine() error, __cal_table() in %s on line %d
bool(false)

Warning: tolvex_table_read(): CALDBG: ItGetLine() error, __cal_table() in %s on line %d
bool(false)

Warning: tolvex_table_remove(): CALDBG: ItDelLine() error, __cal_table() in %s on line %d
bool(false)

Warning: tolvex_table_insert(): CALDBG: ItInsLine() error, __cal_table() in %s on line %d
bool(false)

Warning: tolvex_table_append(): CALDBG: Can't find structure item NOPE for interface T, __cal_set() in %s on line %d
bool(false)
int(5)

Warning: tolvex_table_append(): CALDBG: Can't find interface name MISSING, __cal_refresh_internal_buffer() in %s on line %d
bool(false)

Warning: tolvex_table_read(): CALDBG: Can't find interface name MISSING, __cal_table() in %s on line %d
bool(false)
int(-1)
bool(true)
int(0)
{"K":"   ","V":"0"}

Warning: tolvex_table_rows(): Invalid resource for function module in %s on line %d
bool(false)
