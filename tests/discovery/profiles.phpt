--TEST--
tolvex_function_discover: every sample module on every system profile describes itself as its definition does
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/discovery.inc';
$dir = tolvex_test_trace_dir();

function without_optional(array $iface): array {
    foreach ($iface as &$p) unset($p['optional']);
    return $iface;
}

$definitions = sample_definitions();
foreach (['main', 'r31i', 'r40b', 'r45b', 'r46c', 'unicode', 'noinfo'] as $partner) {
    $conn = tolvex_open(tolvex_test_login(['TRACE' => '1'], $partner));
    echo "== $partner\n";
    $optional = [];
    foreach ($definitions as $name => $def) {
        traced_calls($dir);
        $found = tolvex_function_discover($conn, $name);
        $defined = tolvex_function_define($conn, $name, $def);
        $a = tolvex_function_interface($found);
        $b = tolvex_function_interface($defined);
        if (without_optional($a) != without_optional($b)) {
            echo "$name differs:\n", json_encode($a), "\n", json_encode($b), "\n";
        }
        foreach ($a as $p) {
            if ($p['optional']) $optional[] = "$name.$p[name]";
        }
        if ($name === 'Z_TABLE_TRANSFORM') {
            ob_start();
            tolvex_function_debug_info($found, true);
            echo strtok(ob_get_clean(), "\n"), "\n";
            echo "queries: ", implode(', ', traced_calls($dir)), "\n";
        }
        tolvex_function_free($found);
        tolvex_function_free($defined);
    }
    echo "optional: ", implode(' ', $optional) ?: '-', "\n";
    tolvex_close($conn);
}
?>
--EXPECT--
== main
<h3>Function module: Z_TABLE_TRANSFORM (remote system: 700)</h3>
queries: RFC_SYSTEM_INFO, RFC_GET_FUNCTION_INTERFACE_P, RFC_GET_STRUCTURE_DEFINITION_P, RFC_GET_STRUCTURE_DEFINITION_P
optional: Z_ECHO_SCALARS.I_OPTIONAL Z_TRFC_LOG.I_FAIL
== r31i
<h3>Function module: Z_TABLE_TRANSFORM (remote system: 31I)</h3>
queries: RFC_SYSTEM_INFO, RFC_GET_FUNCTION_INTERFACE_P, RFC_GET_STRUCTURE_DEFINITION_P, RFC_GET_STRUCTURE_DEFINITION_P
optional: -
== r40b
<h3>Function module: Z_TABLE_TRANSFORM (remote system: 40B)</h3>
queries: RFC_SYSTEM_INFO, RFC_GET_FUNCTION_INTERFACE_P, RFC_GET_STRUCTURE_DEFINITION_P, RFC_GET_STRUCTURE_DEFINITION_P
optional: -
== r45b
<h3>Function module: Z_TABLE_TRANSFORM (remote system: 45B)</h3>
queries: RFC_SYSTEM_INFO, RFC_GET_FUNCTION_INTERFACE_P, RFC_GET_STRUCTURE_DEFINITION_P, RFC_GET_STRUCTURE_DEFINITION_P
optional: -
== r46c
<h3>Function module: Z_TABLE_TRANSFORM (remote system: 46C)</h3>
queries: RFC_SYSTEM_INFO, RFC_GET_FUNCTION_INTERFACE_P, RFC_GET_STRUCTURE_DEFINITION_P, RFC_GET_STRUCTURE_DEFINITION_P
optional: Z_ECHO_SCALARS.I_OPTIONAL Z_TRFC_LOG.I_FAIL
== unicode
<h3>Function module: Z_TABLE_TRANSFORM (remote system: 700 Unicode)</h3>
queries: RFC_SYSTEM_INFO, RFC_GET_FUNCTION_INTERFACE_P, RFC_GET_UNICODE_STRUCTURE, RFC_GET_UNICODE_STRUCTURE
optional: Z_ECHO_SCALARS.I_OPTIONAL Z_TRFC_LOG.I_FAIL
== noinfo
<h3>Function module: Z_TABLE_TRANSFORM (remote system: 40B)</h3>
queries: RFC_SYSTEM_INFO rc=3, RFC_GET_FUNCTION_INTERFACE_P, RFC_GET_STRUCTURE_DEFINITION_P, RFC_GET_STRUCTURE_DEFINITION_P
optional: -
