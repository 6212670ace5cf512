--TEST--
Tolvex typed values: every value that does not fit is refused with a ValueException before anything is sent
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_port(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
use Tolvex\Connection;

$conn = new Connection(tolvex_test_login());
$good = ['I_CHAR' => 'x', 'I_DATE' => '20260101', 'I_TIME' => '000000', 'I_NUM' => '1', 'I_PACKED' => '1',
         'I_RAW' => '', 'I_FLOAT' => 1.0, 'I_INT' => 1, 'I_INT2' => 1, 'I_INT1' => 1];
$cases = [
    'int above INT4' => ['I_INT' => 2147483648],
    'int below INT4' => ['I_INT' => -2147483649],
    'INT2' => ['I_INT2' => 32768],
    'INT1 negative' => ['I_INT1' => -1],
    'float for an int' => ['I_INT' => 1.5],
    'text for an int' => ['I_INT' => '12abc'],
    'bool for an int' => ['I_INT' => true],
    'packed: too many digits' => ['I_PACKED' => '12345678901234.5'],
    'packed: too many decimals' => ['I_PACKED' => '1.234'],
    'packed: not a number' => ['I_PACKED' => '1,5'],
    'packed: exponent' => ['I_PACKED' => 1e30],
    'NUMC with a letter' => ['I_NUM' => '12a'],
    'NUMC too long' => ['I_NUM' => '123456789'],
    'NUMC negative' => ['I_NUM' => -5],
    'DATE of 7 digits' => ['I_DATE' => '2026011'],
    'DATE with dashes' => ['I_DATE' => '2026-01-01'],
    'TIME of 5 digits' => ['I_TIME' => '12000'],
    'DATE that does not exist' => ['I_DATE' => '20260230'],
    'DATE not in a leap year' => ['I_DATE' => '21000229'],
    'DATE of month 13' => ['I_DATE' => '20261301'],
    'TIME that does not exist' => ['I_TIME' => '246199'],
    'TIME at 24 o\'clock' => ['I_TIME' => '240000'],
    'packed: a string is exact' => ['I_PACKED' => '0.30000000000000004'],
    'CHAR too long' => ['I_CHAR' => 'abcdefghijk'],
    'RAW too long' => ['I_RAW' => str_repeat("\x01", 9)],
    'FLOAT text' => ['I_FLOAT' => 'many'],
    'FLOAT infinite' => ['I_FLOAT' => INF],
    'array for a scalar' => ['I_CHAR' => ['a']],
    'object for a scalar' => ['I_CHAR' => new stdClass()],
    'unknown parameter' => ['I_NOPE' => 1],
    'export as input' => ['E_CHAR' => 'x'],
    'parameter by position' => [0 => 'x'],
    'missing import' => ['I_CHAR' => null],
];
foreach ($cases as $what => $change) {
    try {
        $conn->call('Z_ECHO_SCALARS', array_merge($good, $change));
        echo "$what: sent\n";
    } catch (Tolvex\ValueException $e) {
        echo "$what: ", $e->getMessage(), "\n";
    }
}
echo "-- structures and tables\n";
$struct = [
    'unknown field' => ['Z_ECHO_STRUCT', ['I_STRUCT' => ['NOPE' => 1]]],
    'field by position' => ['Z_ECHO_STRUCT', ['I_STRUCT' => [1]]],
    'scalar for a structure' => ['Z_ECHO_STRUCT', ['I_STRUCT' => 'x']],
    'bad field' => ['Z_ECHO_STRUCT', ['I_STRUCT' => ['INT1' => 256]]],
    'scalar for a table' => ['Z_TABLE_TRANSFORM', ['I_FACTOR' => 1, 'T_ITEMS' => 'x']],
    'scalar for a row' => ['Z_TABLE_TRANSFORM', ['I_FACTOR' => 1, 'T_ITEMS' => [['NAME' => 'a'], 5]]],
    'bad field in row 2' => ['Z_TABLE_TRANSFORM', ['I_FACTOR' => 1, 'T_ITEMS' => [['QTY' => 1], ['QTY' => 'x']]]],
    'unknown option' => ['Z_TABLE_TRANSFORM', ['I_FACTOR' => 1], ['trim' => true]],
    'bad option value' => ['Z_TABLE_TRANSFORM', ['I_FACTOR' => 1], ['decimals' => 'double']],
    'a flag that is not a bool' => ['Z_TABLE_TRANSFORM', ['I_FACTOR' => 1], ['rtrim' => 'no']],
];
foreach ($struct as $what => $case) {
    try {
        $conn->call($case[0], $case[1], $case[2] ?? []);
        echo "$what: sent\n";
    } catch (Tolvex\ValueException $e) {
        echo "$what: ", $e->getMessage(), "\n";
    }
}

echo "-- a refused call sends nothing\n";
$key = 'R' . mt_rand();
try {
    $conn->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => str_repeat('x', 41)]);
} catch (Tolvex\ValueException $e) {
    echo $e->getMessage(), "\n";
}
echo "executions: ", tolvex_trfc_count($conn->resource(), $key), "\n";
$conn->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => str_repeat('x', 41)], ['truncate' => true]);
echo "executions: ", tolvex_trfc_count($conn->resource(), $key), "\n";
?>
--EXPECT--
int above INT4: Z_ECHO_SCALARS: I_INT: 2147483648 is out of range for a 4-byte integer (-2147483648 to 2147483647)
int below INT4: Z_ECHO_SCALARS: I_INT: -2147483649 is out of range for a 4-byte integer (-2147483648 to 2147483647)
INT2: Z_ECHO_SCALARS: I_INT2: 32768 is out of range for a 2-byte integer (-32768 to 32767)
INT1 negative: Z_ECHO_SCALARS: I_INT1: -1 is out of range for a 1-byte integer (0 to 255)
float for an int: Z_ECHO_SCALARS: I_INT: expects an integer, got float
text for an int: Z_ECHO_SCALARS: I_INT: '12abc' is not an integer (an optional sign and digits)
bool for an int: Z_ECHO_SCALARS: I_INT: expects an integer, got bool
packed: too many digits: Z_ECHO_SCALARS: I_PACKED: 12345678901234.5 has more digits than the field holds (13 before the point, 2 after it)
packed: too many decimals: Z_ECHO_SCALARS: I_PACKED: 1.234 has more digits than the field holds (13 before the point, 2 after it)
packed: not a number: Z_ECHO_SCALARS: I_PACKED: '1,5' is not a decimal number
packed: exponent: Z_ECHO_SCALARS: I_PACKED: 1.0E+30 has more digits than the field holds (13 before the point, 2 after it)
NUMC with a letter: Z_ECHO_SCALARS: I_NUM: '12a' is not a NUMC value: it holds digits only
NUMC too long: Z_ECHO_SCALARS: I_NUM: 9 digits do not fit a NUMC of 8
NUMC negative: Z_ECHO_SCALARS: I_NUM: -5 is negative: a NUMC holds digits only, no sign
DATE of 7 digits: Z_ECHO_SCALARS: I_DATE: expects a DATE of 8 digits (YYYYMMDD), got '2026011'
DATE with dashes: Z_ECHO_SCALARS: I_DATE: expects a DATE of 8 digits (YYYYMMDD), got '2026-01-01'
TIME of 5 digits: Z_ECHO_SCALARS: I_TIME: expects a TIME of 6 digits (HHMMSS), got '12000'
DATE that does not exist: Z_ECHO_SCALARS: I_DATE: '20260230' is not a date that exists
DATE not in a leap year: Z_ECHO_SCALARS: I_DATE: '21000229' is not a date that exists
DATE of month 13: Z_ECHO_SCALARS: I_DATE: '20261301' is not a date that exists
TIME that does not exist: Z_ECHO_SCALARS: I_TIME: '246199' is not a time of day (00:00:00 to 23:59:59)
TIME at 24 o'clock: Z_ECHO_SCALARS: I_TIME: '240000' is not a time of day (00:00:00 to 23:59:59)
packed: a string is exact: Z_ECHO_SCALARS: I_PACKED: 0.30000000000000004 has more digits than the field holds (13 before the point, 2 after it)
CHAR too long: Z_ECHO_SCALARS: I_CHAR: 11 bytes do not fit a CHAR of 10 (the option 'truncate' cuts it)
RAW too long: Z_ECHO_SCALARS: I_RAW: 9 bytes do not fit a RAW of 8
FLOAT text: Z_ECHO_SCALARS: I_FLOAT: expects a number, got string
FLOAT infinite: Z_ECHO_SCALARS: I_FLOAT: expects a finite number
array for a scalar: Z_ECHO_SCALARS: I_CHAR: expects a single value, got an array
object for a scalar: Z_ECHO_SCALARS: I_CHAR: expects a string, got stdClass
unknown parameter: Z_ECHO_SCALARS: unknown parameter I_NOPE
export as input: Z_ECHO_SCALARS: E_CHAR: is an export parameter, not an import
parameter by position: Z_ECHO_SCALARS: parameters are keyed by name, not by position 0
missing import: Z_ECHO_SCALARS: I_CHAR: the import is not optional and was not given
-- structures and tables
unknown field: Z_ECHO_STRUCT: I_STRUCT: unknown field NOPE
field by position: Z_ECHO_STRUCT: I_STRUCT: fields are keyed by name, not by position 0
scalar for a structure: Z_ECHO_STRUCT: I_STRUCT: expects an array keyed by field name, got string
bad field: Z_ECHO_STRUCT: I_STRUCT field INT1: 256 is out of range for a 1-byte integer (0 to 255)
scalar for a table: Z_TABLE_TRANSFORM: T_ITEMS: expects a list of rows, got string
scalar for a row: Z_TABLE_TRANSFORM: T_ITEMS row 2: expects an array keyed by field name, got int
bad field in row 2: Z_TABLE_TRANSFORM: T_ITEMS row 2 field QTY: 'x' is not an integer (an optional sign and digits)
unknown option: Z_TABLE_TRANSFORM: unknown option 'trim' (decimals, rtrim, truncate, definition, timeout)
bad option value: Z_TABLE_TRANSFORM: the option 'decimals' is 'string' or 'float'
a flag that is not a bool: Z_TABLE_TRANSFORM: the option 'rtrim' is true or false, not string
-- a refused call sends nothing
Z_TRFC_LOG: I_TEXT: 41 bytes do not fit a CHAR of 40 (the option 'truncate' cuts it)
executions: 0
executions: 1
