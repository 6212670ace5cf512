--TEST--
tolvex_function_define / tolvex_function_interface: letters, offsets, record rules, listing round trip
--EXTENSIONS--
tolvex
--FILE--
<?php
function show($f) {
    foreach (tolvex_function_interface($f) as $p) {
        $items = [];
        foreach ($p['def'] as $i) {
            $items[] = sprintf('%s:%s%d.%d@%d', $i['name'], $i['abap'], $i['len'], $i['dec'], $i['offset']);
        }
        printf("%s %s opt=%d [%s]\n", $p['name'], $p['type'], $p['optional'], implode(' ', $items));
    }
}

$def = [
    // Lower-case type and names are upper-cased; a one-item import is a scalar.
    ['name' => 'i_scalar', 'type' => 'import', 'optional' => true,
     'def' => [['name' => 'value', 'abap' => 'c', 'len' => 10]]],
    // Every letter; fixed lengths replace the given ones; z is a character field.
    ['name' => 'LETTERS', 'type' => 'TABLE', 'def' => [
        ['name' => 'B', 'abap' => 'b', 'len' => 9], ['name' => 'C', 'abap' => 'C', 'len' => 3],
        ['name' => 'D', 'abap' => 'd', 'len' => 12], ['name' => 'F', 'abap' => 'F', 'len' => 1],
        ['name' => 'I', 'abap' => 'i'], ['name' => 'N', 'abap' => 'N', 'len' => 5],
        ['name' => 'P', 'abap' => 'p', 'len' => 7, 'dec' => 3], ['name' => 'S', 'abap' => 's'],
        ['name' => 'T', 'abap' => 't'], ['name' => 'X', 'abap' => 'x', 'len' => 4],
        ['name' => 'Z', 'abap' => 'z', 'len' => 5], ['name' => 'E', 'abap' => ''],
    ]],
    // A one-item table keeps its item name; a table keeps its optional flag.
    ['name' => 'T_ONE', 'type' => 'TABLE', 'optional' => true, 'def' => [['name' => 'ONLY', 'abap' => 'C', 'len' => 4]]],
    // No type: the previous entry's type; missing abap/len: the previous item's.
    ['name' => 'S_CARRY', 'def' => [['name' => 'A', 'abap' => 'C', 'len' => 3], ['name' => 'B'], ['name' => 'C', 'abap' => 'I']]],
    // Explicit offsets; the next item without one follows the running position.
    ['name' => 'E_OFFSETS', 'type' => 'EXPORT', 'def' => [
        ['name' => 'A', 'abap' => 'C', 'len' => 2], ['name' => 'B', 'abap' => 'C', 'len' => 2, 'offset' => 20],
        ['name' => 'C', 'abap' => 'C', 'len' => 1]]],
    // The layout rules: C3+I, C1+C2, C3+F.
    ['name' => 'E_CI', 'type' => 'EXPORT', 'def' => [['name' => 'A', 'abap' => 'C', 'len' => 3], ['name' => 'B', 'abap' => 'I']]],
    ['name' => 'E_CC', 'type' => 'EXPORT', 'def' => [['name' => 'A', 'abap' => 'C', 'len' => 1], ['name' => 'B', 'abap' => 'C', 'len' => 2]]],
    ['name' => 'E_CF', 'type' => 'EXPORT', 'def' => [['name' => 'A', 'abap' => 'C', 'len' => 3], ['name' => 'B', 'abap' => 'F']]],
    // A def with keys 1 and 2 only: m = 2, so only position 1 is read.
    ['name' => 'E_GAPS', 'type' => 'EXPORT', 'def' => [1 => ['name' => 'ONE', 'abap' => 'C', 'len' => 1], 2 => ['name' => 'TWO', 'abap' => 'C', 'len' => 1]]],
    // Unknown type and missing def add nothing.
    ['name' => 'NOPE', 'type' => 'CHANGING', 'def' => [['name' => 'A', 'abap' => 'C', 'len' => 1]]],
    ['name' => 'NODEF', 'type' => 'IMPORT'],
    // A parameter name over 30 characters: all its items stay in one interface.
    ['name' => 'A_PARAMETER_NAME_LONGER_THAN_THIRTY_CHARS', 'type' => 'TABLE', 'def' => [
        ['name' => 'F1', 'abap' => 'C', 'len' => 1], ['name' => 'F2', 'abap' => 'C', 'len' => 1]]],
];
$f = tolvex_function_define(0, 'Z_DEFINE_TEST', $def);
show($f);
// Stored cut to 30: the full name finds nothing, the first 30 characters find it.
echo "rows of the long table: ", tolvex_table_rows($f, 'A_PARAMETER_NAME_LONGER_THAN_THIRTY_CHARS'), ' ',
    tolvex_table_rows($f, 'A_PARAMETER_NAME_LONGER_THAN_T'), "\n";
echo $def[0]['name'], ' ', $def[0]['type'], "\n";   // the script's array is unchanged

echo "-- round trip\n";
$again = tolvex_function_define(0, 'Z_AGAIN', tolvex_function_interface($f));
// Everything comes back, but for the single-item rule: E_GAPS listed with one
// item is taken back as a scalar.
$a = tolvex_function_interface($again);
$b = tolvex_function_interface($f);
var_dump(count($a) === count($b));
foreach ($a as $i => $p) {
    if ($p != $b[$i]) echo "differs: ", $p['name'], " item name '", $p['def'][0]['name'], "'\n";
}

echo "-- items outside their record are refused\n";
$bad = tolvex_function_define(0, 'Z_BAD', [
    ['name' => 'E_BAD', 'type' => 'EXPORT', 'def' => [
        ['name' => 'A', 'abap' => 'C', 'len' => 4, 'offset' => -5], ['name' => 'B', 'abap' => 'C', 'len' => -3],
        ['name' => 'C', 'abap' => 'C', 'len' => 2, 'offset' => 40], ['name' => 'D', 'abap' => 'C', 'len' => 1, 'offset' => 0]]],
]);
show($bad);

echo "-- empty definition, name, optional, free\n";
$z = tolvex_function_define(0, 'Z_TEST', []);
var_dump(tolvex_function_interface($z), tolvex_function_name($z));
$long = tolvex_function_define(0, 'Z_A_FUNCTION_NAME_OF_MORE_THAN_THIRTY', []);
var_dump(tolvex_function_name($long));
var_dump(tolvex_optional($f, 'i_scalar', false));
var_dump(tolvex_optional($f, 'E_CI', true));
var_dump(tolvex_function_free($z));
var_dump(tolvex_function_free($z));
?>
--EXPECTF--
I_SCALAR IMPORT opt=1 [:C10.0@0]
LETTERS TABLE opt=0 [B:b1.0@0 C:C3.0@1 D:D8.0@4 F:F8.0@16 I:I4.0@24 N:N5.0@28 P:P7.3@33 S:s2.0@40 T:T6.0@42 X:X4.0@48 Z:C5.0@52 E:C5.0@57]
T_ONE TABLE opt=1 [ONLY:C4.0@0]
S_CARRY TABLE opt=0 [A:C3.0@0 B:C3.0@3 C:I4.0@8]
E_OFFSETS EXPORT opt=0 [A:C2.0@0 B:C2.0@20 C:C1.0@4]
E_CI EXPORT opt=0 [A:C3.0@0 B:I4.0@4]
E_CC EXPORT opt=0 [A:C1.0@0 B:C2.0@1]
E_CF EXPORT opt=0 [A:C3.0@0 B:F8.0@8]
E_GAPS EXPORT opt=0 [ONE:C1.0@0]
A_PARAMETER_NAME_LONGER_THAN_T TABLE opt=0 [F1:C1.0@0 F2:C1.0@1]
rows of the long table: -1 0
i_scalar import
-- round trip
bool(true)
differs: E_GAPS item name ''
-- items outside their record are refused
E_BAD EXPORT opt=0 [C:C2.0@40 D:C1.0@0]
-- empty definition, name, optional, free
array(0) {
}
string(6) "Z_TEST"
string(30) "Z_A_FUNCTION_NAME_OF_MORE_THAN"
bool(true)

Warning: tolvex_optional(): CALDBG: Can't find interface name E_CI, __cal_fce_optional() in %s on line %d
bool(false)
bool(true)

Warning: tolvex_function_free(): Invalid resource for function module in %s on line %d
bool(false)
