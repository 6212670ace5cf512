--TEST--
Module frame: information table, the 21 constants, resource type names
--EXTENSIONS--
tolvex
--FILE--
<?php
ob_start();
phpinfo(INFO_MODULES);
$info = ob_get_clean();
$start = strpos($info, "\ntolvex\n");
$section = substr($info, $start, strpos($info, "\n\n", $start + 8) - $start);
echo trim($section), "\n";

$constants = get_defined_constants(true)['tolvex'];
echo count($constants), "\n";
foreach ($constants as $name => $value) {
    echo "$name=$value ";
}
echo "\n";
var_dump(defined('tolvex_ok'));
?>
--EXPECTF--
tolvex

TOLVEX support => enabled
Version => 1.4.1
Release date => 2005/12/19
RFC Library => rfclib %d.%d.%d, wire protocol 2, built %s with C++ %d
21
TOLVEX_OK=0 TOLVEX_FAILURE=1 TOLVEX_EXCEPTION=2 TOLVEX_SYS_EXCEPTION=3 TOLVEX_CALL=4 TOLVEX_INTERNAL_COM=5 TOLVEX_CLOSED=6 TOLVEX_RETRY=7 TOLVEX_NO_TID=8 TOLVEX_EXECUTED=9 TOLVEX_SYNCHRONIZE=10 TOLVEX_MEMORY_INSUFFICIENT=11 TOLVEX_VERSION_MISMATCH=12 TOLVEX_NOT_FOUND=13 TOLVEX_CALL_NOT_SUPPORTED=14 TOLVEX_NOT_OWNER=15 TOLVEX_NOT_INITIALIZED=16 TOLVEX_SYSTEM_CALLED=17 TOLVEX_INVALID_HANDLE=18 TOLVEX_INVALID_PARAMETER=19 TOLVEX_CANCELED=20 
bool(false)
