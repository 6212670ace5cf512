--TEST--
Calls: an answer of 3,500,000 rows of 100 bytes arrives whole; one beyond MAXANSWER fails with a text naming it
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_port(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
function generate($conn, int $rows) {
    $f = tolvex_function_define($conn, 'Z_GENERATE_ROWS', [
        ['name' => 'I_ROWS', 'type' => 'IMPORT', 'def' => [['abap' => 'I']]],
        ['name' => 'E_COUNT', 'type' => 'EXPORT', 'def' => [['abap' => 'I']]],
        ['name' => 'T_ROWS', 'type' => 'TABLE', 'def' => [['name' => 'LINE', 'abap' => 'C', 'len' => 100]]]]);
    tolvex_import($f, 'I_ROWS', $rows);
    return [$f, tolvex_call_and_receive($f)];
}

[$f, $rc] = generate(tolvex_open(tolvex_test_login(['TIMEOUT' => '300'])), 3500000);
var_dump($rc, tolvex_export($f, 'E_COUNT'), tolvex_table_rows($f, 'T_ROWS'));
var_dump(tolvex_table_read($f, 'T_ROWS', 3500000)['LINE']);
tolvex_function_free($f);

// 20,000 rows are 2 MB: more than this login takes.
[$g, $rc] = generate(tolvex_open(tolvex_test_login(['MAXANSWER' => '1000000'])), 20000);
var_dump($rc, tolvex_table_rows($g, 'T_ROWS'));
?>
--EXPECTF--
int(0)
string(7) "3500000"
int(3500000)
string(14) "ROW 0003500000"

Warning: tolvex_call_and_receive(): RFC Error Info :
Key     : RFC_ERROR_PROTOCOL
Status  : answer too large
Message : the partner's answer is %d bytes, more than MAXANSWER allows (1000000 bytes); raise MAXANSWER in the login to take it
Internal: 
 in %s on line %d
int(1)
int(0)
