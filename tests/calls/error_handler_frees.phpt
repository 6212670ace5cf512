--TEST--
Calls: an error handler that frees the function resource while the call's warning is raised
--EXTENSIONS--
tolvex
--ENV--
USE_ZEND_ALLOC=0
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
$conn = tolvex_open(tolvex_test_login());
foreach (['call' => 'tolvex_call_and_receive', 'trfc' => 'tolvex_trfc_call'] as $what => $call) {
    $f = tolvex_function_define($conn, 'Z_SYSTEM_FAILURE', [tolvex_scalar('I_X', 'IMPORT', 'C', 4)]);
    set_error_handler(function ($no, $text) use (&$f) {
        tolvex_function_free($f);
        echo "handler: ", strtok($text, "\n"), "\n";
        return true;
    });
    $rc = $what === 'call' ? $call($f) : $call($f, tolvex_trfc_tid($conn));
    restore_error_handler();
    var_dump($rc, is_resource($f) && get_resource_type($f) === 'tolvex function module');
}
?>
--EXPECTF--
handler: %s(): RFC Error Info :
int(3)
bool(false)
handler: %s(): RFC Error Info :
int(3)
bool(false)
