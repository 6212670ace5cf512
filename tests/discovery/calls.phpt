--TEST--
tolvex_function_discover: calls through a discovered function give what a defined one gives
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/discovery.inc';

// name => [imports, tables in, exports to read, tables to read]
$calls = [
    'Z_ECHO_STRUCT' => [['I_STRUCT' => ['CHAR' => 'AB', 'INT' => -7, 'DATE' => '20240229', 'TIME' => '235959',
                                        'FLOAT' => '2.5', 'NUM' => '42', 'INT2' => '-2', 'PACKED' => '-1.5',
                                        'RAW' => "\x00\xff\x01", 'INT1' => '254']],
                        [], ['E_STRUCT', 'E_SUMMARY'], []],
    'Z_TABLE_TRANSFORM' => [['I_FACTOR' => 3],
                            ['T_ITEMS' => [['NAME' => 'bolt', 'QTY' => 2, 'PRICE' => '0.25'],
                                           ['NAME' => 'nut', 'QTY' => 5, 'PRICE' => '0.1'],
                                           ['NAME' => 'washer', 'QTY' => -1, 'PRICE' => '12.34']]],
                            ['E_COUNT'], ['T_ITEMS', 'T_LINES']],
    'Z_ECHO_SCALARS' => [['I_CHAR' => 'chars', 'I_NUM' => '123', 'I_PACKED' => '-9.99', 'I_RAW' => "\x01\x02",
                          'I_INT' => 2147483647, 'I_INT1' => 255, 'I_DATE' => '19991231'],
                         [], ['E_CHAR', 'E_NUM', 'E_PACKED', 'E_RAW', 'E_INT', 'E_INT1', 'E_DATE', 'E_OPTIONAL'], []],
    'Z_RAISE' => [['I_EXCEPTION' => 'NOT_FOUND'], [], [], []],
];

function run($f, array $call): array {
    [$imports, $tables, $exports, $read] = $call;
    foreach ($imports as $name => $value) tolvex_import($f, $name, $value);
    foreach ($tables as $name => $rows) {
        foreach ($rows as $row) tolvex_table_append($f, $name, $row);
    }
    $out = ['rc' => @tolvex_call_and_receive($f), 'exception' => tolvex_exception($f)];
    foreach ($exports as $name) $out[$name] = tolvex_export($f, $name);
    foreach ($read as $name) {
        for ($i = 1; $i <= tolvex_table_rows($f, $name); $i++) $out[$name][] = tolvex_table_read($f, $name, $i);
    }
    array_walk_recursive($out, function (&$v) { if (is_string($v) && preg_match('/[^\x20-\x7e]/', $v)) $v = bin2hex($v); });
    return $out;
}

$definitions = sample_definitions();
foreach (['main', 'r31i', 'unicode'] as $partner) {
    $conn = tolvex_open(tolvex_test_login([], $partner));
    foreach ($calls as $name => $call) {
        $found = run(tolvex_function_discover($conn, $name), $call);
        $defined = run(tolvex_function_define($conn, $name, $definitions[$name]), $call);
        if ($partner === 'main') echo "$name: ", json_encode($found), "\n";
        foreach ($defined as $key => $value) {
            if ($found[$key] !== $value) echo "$partner $name $key: ", json_encode($found[$key]), " in place of ", json_encode($value), "\n";
        }
    }
}
// Release 3 has no OPTIONAL column: the discovered I_OPTIONAL is not
// optional, so it travels blank instead of taking its default.
?>
--EXPECT--
Z_ECHO_STRUCT: {"rc":0,"exception":false,"E_STRUCT":{"CHAR":"AB","INT":"-7","DATE":"20240229","TIME":"235959","FLOAT":"2.500000","NUM":"42","INT2":"-2","PACKED":"-1.50","RAW":"00ff01","INT1":"254"},"E_SUMMARY":"CHAR=AB INT=-7 NUM=42 PACKED=-1.50"}
Z_TABLE_TRANSFORM: {"rc":0,"exception":false,"E_COUNT":"3","T_ITEMS":[{"NAME":"bolt","QTY":"6","PRICE":"0.25"},{"NAME":"nut","QTY":"15","PRICE":"0.10"},{"NAME":"washer","QTY":"-3","PRICE":"12.34"}],"T_LINES":[{"LINE":"1","TEXT":"bolt x 6"},{"LINE":"2","TEXT":"nut x 15"},{"LINE":"3","TEXT":"washer x -3"}]}
Z_ECHO_SCALARS: {"rc":0,"exception":false,"E_CHAR":"chars","E_NUM":"123","E_PACKED":"-9.99","E_RAW":"0102000000000000","E_INT":"2147483647","E_INT1":"255","E_DATE":"19991231","E_OPTIONAL":"DEFAULT"}
Z_RAISE: {"rc":2,"exception":"NOT_FOUND"}
r31i Z_ECHO_SCALARS E_OPTIONAL: "" in place of "DEFAULT"
