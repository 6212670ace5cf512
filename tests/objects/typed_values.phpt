--TEST--
Tolvex typed values: every type both ways, structures, tables, options, nothing left over between calls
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
$in = ['I_CHAR' => 'Grüße ', 'I_DATE' => '20261223', 'I_TIME' => '235959', 'I_NUM' => '42', 'I_PACKED' => '-12345.67',
       'I_RAW' => "\x00\xff\x01", 'I_FLOAT' => 0.1, 'I_INT' => -2147483648, 'I_INT2' => 32767, 'I_INT1' => 255];
$out = $conn->call('Z_ECHO_SCALARS', $in);
echo bin2hex($out['E_RAW']), "\n";
unset($out['E_RAW']);
var_dump($out);

echo "-- ints, floats and numeric strings where numbers belong; dates as objects\n";
$out = $conn->call('Z_ECHO_SCALARS', ['I_CHAR' => 12, 'I_DATE' => new DateTimeImmutable('2027-01-02 03:04:05'),
    'I_TIME' => new DateTime('2027-01-02 03:04:05'), 'I_NUM' => 7, 'I_PACKED' => 2.5, 'I_RAW' => '', 'I_FLOAT' => '1e3',
    'I_INT' => '-17', 'I_INT2' => -32768, 'I_INT1' => 0, 'I_OPTIONAL' => 'given']);
echo json_encode($out), "\n";

echo "-- floats into packed numbers are rounded to the field's decimals, half away from zero\n";
foreach ([0.1 + 0.2, 1e-7, 2.675, -2.675, 0.005, -0.004, 12345678901.999] as $float) {
    echo var_export($float, true), ' => ', $conn->call('Z_ECHO_SCALARS', array_merge($in, ['I_PACKED' => $float]))['E_PACKED'], "\n";
}
echo "-- the initial date and time, a leap day, the last second\n";
$out = $conn->call('Z_ECHO_SCALARS', array_merge($in, ['I_DATE' => '00000000', 'I_TIME' => '000000']));
echo $out['E_DATE'], ' ', $out['E_TIME'], ' ';
$out = $conn->call('Z_ECHO_SCALARS', array_merge($in, ['I_DATE' => '20240229', 'I_TIME' => '235959']));
echo $out['E_DATE'], ' ', $out['E_TIME'], "\n";

echo "-- options: packed as float, CHAR with its blanks, a cut that keeps UTF-8 whole\n";
$out = $conn->call('Z_ECHO_SCALARS', array_merge($in, ['I_CHAR' => 'abcdefghiä']),
                   ['decimals' => 'float', 'rtrim' => false, 'truncate' => true]);
var_dump($out['E_PACKED'], $out['E_CHAR']);
$out = $conn->call('Z_ECHO_SCALARS', array_merge($in, ['I_CHAR' => 'ab']), ['rtrim' => false]);
var_dump($out['E_CHAR']);

echo "-- a structure, with the remote system's layout\n";
$s = ['CHAR' => 'ab', 'INT' => 123456, 'DATE' => '19991231', 'TIME' => '120000', 'FLOAT' => -2.25, 'NUM' => '00042',
      'INT2' => -2, 'PACKED' => '999.99', 'RAW' => "\x01\x02\x03", 'INT1' => 7];
$out = $conn->call('Z_ECHO_STRUCT', ['I_STRUCT' => $s]);
var_dump($out['E_STRUCT'] == $s, $out['E_SUMMARY']);
// Fields not given keep their initial values.
echo json_encode($conn->call('Z_ECHO_STRUCT', ['i_struct' => ['int' => 5]])['E_STRUCT']), "\n";

echo "-- tables in and out, and nothing left over for the next call\n";
$f = $conn->function('Z_TABLE_TRANSFORM');
$out = $f->invoke(['I_FACTOR' => 3, 'T_ITEMS' => [['NAME' => 'bolt', 'QTY' => 10, 'PRICE' => '0.05'],
                                                  ['NAME' => 'nut', 'QTY' => 2, 'PRICE' => 1]]]);
echo json_encode($out), "\n";
echo json_encode($f->invoke(['I_FACTOR' => 1])), "\n";
$echo = $conn->function('Z_ECHO_SCALARS');
$first = $echo->invoke(array_merge($in, ['I_OPTIONAL' => 'once']));
$second = $echo->invoke($in);
var_dump($first['E_OPTIONAL'], $second['E_OPTIONAL']);
?>
--EXPECT--
00ff010000000000
array(10) {
  ["E_CHAR"]=>
  string(7) "Grüße"
  ["E_DATE"]=>
  string(8) "20261223"
  ["E_TIME"]=>
  string(6) "235959"
  ["E_NUM"]=>
  string(8) "00000042"
  ["E_PACKED"]=>
  string(9) "-12345.67"
  ["E_FLOAT"]=>
  float(0.1)
  ["E_INT"]=>
  int(-2147483648)
  ["E_INT2"]=>
  int(32767)
  ["E_INT1"]=>
  int(255)
  ["E_OPTIONAL"]=>
  string(7) "DEFAULT"
}
-- ints, floats and numeric strings where numbers belong; dates as objects
{"E_CHAR":"12","E_DATE":"20270102","E_TIME":"030405","E_NUM":"00000007","E_PACKED":"2.50","E_RAW":"\u0000\u0000\u0000\u0000\u0000\u0000\u0000\u0000","E_FLOAT":1000,"E_INT":-17,"E_INT2":-32768,"E_INT1":0,"E_OPTIONAL":"given"}
-- floats into packed numbers are rounded to the field's decimals, half away from zero
0.30000000000000004 => 0.30
1.0E-7 => 0.00
2.675 => 2.68
-2.675 => -2.68
0.005 => 0.01
-0.004 => 0.00
12345678901.999 => 12345678902.00
-- the initial date and time, a leap day, the last second
00000000 000000 20240229 235959
-- options: packed as float, CHAR with its blanks, a cut that keeps UTF-8 whole
float(-12345.67)
string(10) "abcdefghi "
string(10) "ab        "
-- a structure, with the remote system's layout
bool(true)
string(39) "CHAR=ab INT=123456 NUM=42 PACKED=999.99"
{"CHAR":"","INT":5,"DATE":"00000000","TIME":"000000","FLOAT":0,"NUM":"00000","INT2":0,"PACKED":"0.00","RAW":"\u0000\u0000\u0000","INT1":0}
-- tables in and out, and nothing left over for the next call
{"T_ITEMS":[{"NAME":"bolt","QTY":30,"PRICE":"0.05"},{"NAME":"nut","QTY":6,"PRICE":"1.00"}],"T_LINES":[{"LINE":"000001","TEXT":"bolt x 30"},{"LINE":"000002","TEXT":"nut x 6"}],"E_COUNT":2}
{"T_ITEMS":[],"T_LINES":[],"E_COUNT":0}
string(4) "once"
string(7) "DEFAULT"
