--TEST--
tolvex_function_discover: unknown names, names as sent, bad connections, keep_blanks
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
set_error_handler(function ($no, $text) { echo "warning: $text\n"; return true; });
$conn = tolvex_open(tolvex_test_login());

echo "-- unknown, lower case, longer than 30: one warning each, no resource left\n";
foreach (['Z_NO_SUCH_MODULE', 'z_echo_struct', 'Z_ECHO_STRUCT_WITH_A_NAME_OVER_30_CHARS'] as $name) {
    $before = count(get_resources('tolvex function module'));
    var_dump(tolvex_function_discover($conn, $name));
    echo "resources left: ", count(get_resources('tolvex function module')) - $before, "\n";
}

echo "-- not a connection\n";
$f = tolvex_function_discover($conn, 'Z_RAISE');
foreach ([$f, 0, 'Z_RAISE'] as $bad) {
    var_dump(tolvex_function_discover($bad, 'Z_RAISE'));
}

echo "-- the function resource outlives its connection\n";
tolvex_close($conn);
var_dump(tolvex_function_name($f));

echo "-- keep_blanks\n";
$conn = tolvex_open(tolvex_test_login());
foreach ([[], [false], [true]] as $extra) {
    $g = tolvex_function_discover($conn, 'Z_ECHO_STRUCT', ...$extra);
    tolvex_import($g, 'I_STRUCT', ['CHAR' => 'A ']);
    tolvex_call_and_receive($g);
    echo json_encode($extra), ' ', json_encode(tolvex_export($g, 'E_STRUCT')['CHAR']), ' ', strlen(tolvex_export($g, 'E_SUMMARY')), "\n";
}
?>
--EXPECT--
-- unknown, lower case, longer than 30: one warning each, no resource left
warning: tolvex_function_discover(): RFC Error Info :
Key     : RFC_ERROR_APPLICATION_EXCEPTION
Status  : FU_NOT_FOUND
Message : RFC_GET_FUNCTION_INTERFACE_P raised exception FU_NOT_FOUND: Function module Z_NO_SUCH_MODULE not found
Internal: 

bool(false)
resources left: 0
warning: tolvex_function_discover(): RFC Error Info :
Key     : RFC_ERROR_APPLICATION_EXCEPTION
Status  : FU_NOT_FOUND
Message : RFC_GET_FUNCTION_INTERFACE_P raised exception FU_NOT_FOUND: Function module z_echo_struct not found
Internal: 

bool(false)
resources left: 0
warning: tolvex_function_discover(): RFC Error Info :
Key     : RFC_ERROR_APPLICATION_EXCEPTION
Status  : FU_NOT_FOUND
Message : RFC_GET_FUNCTION_INTERFACE_P raised exception FU_NOT_FOUND: Function module Z_ECHO_STRUCT_WITH_A_NAME_OVER not found
Internal: 

bool(false)
resources left: 0
-- not a connection
warning: tolvex_function_discover(): Invalid resource resource for RFC connection
bool(false)
warning: tolvex_function_discover(): Invalid resource resource for RFC connection
bool(false)
warning: tolvex_function_discover(): Invalid resource resource for RFC connection
bool(false)
-- the function resource outlives its connection
string(7) "Z_RAISE"
-- keep_blanks
[] "A" 30
[false] "A" 30
[true] "A  " 80
