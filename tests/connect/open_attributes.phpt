--TEST--
tolvex_open: a real connection, its 19 attributes, close and close again
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
$login = tolvex_test_login(['DEST' => 'TESTDEST']);
$conn = tolvex_open($login);
var_dump(is_resource($conn), get_resource_type($conn));

$a = tolvex_attributes($conn);
echo implode(',', array_keys($a)), "\n";
foreach (['trace', 'rfc_role', 'own_type', 'partner_type'] as $k) {
    echo "$k: ", strlen($a[$k]), " '", $a[$k], "'\n";
}
// Every field holds a real value.
foreach ($a as $k => $v) {
    if ($v === '' || $v === "\0") echo "empty: $k\n";
}
printf("dest=%s systnr=%s sysid=%s client=%s user=%s language=%s ISO=%s own_cp=%s partner_cp=%s rel=%s kernel=%s\n",
    $a['dest'], $a['systnr'], $a['sysid'], $a['client'], $a['user'], $a['language'], $a['ISO_language'],
    $a['own_codepage'], $a['partner_codepage'], $a['partner_rel'], $a['kernel_rel']);
var_dump(preg_match('/^[0-9]{8}$/', $a['CPIC_convid']) === 1);

// The function converts its own copy of the code page, never the caller's variable.
$cp = 4110;
var_dump(tolvex_set_code_page($conn, $cp), $cp);
echo tolvex_attributes($conn)['own_codepage'], "\n";
var_dump(tolvex_set_code_page($conn, 'UTF8%s'));

var_dump(tolvex_close($conn));
var_dump(tolvex_close($conn));
var_dump(tolvex_attributes($conn));
?>
--EXPECTF--
bool(true)
string(13) "tolvex handle"
dest,own_host,partner_host,systnr,sysid,client,user,language,trace,ISO_language,own_codepage,partner_codepage,rfc_role,own_type,own_rel,partner_type,partner_rel,kernel_rel,CPIC_convid
trace: 1 ' '
rfc_role: 1 'C'
own_type: 1 'E'
partner_type: 1 '3'
dest=TESTDEST systnr=00 sysid=TVX client=001 user=DEVELOPER language=E ISO=EN own_cp=1100 partner_cp=1100 rel=700 kernel=721
bool(true)
bool(true)
int(4110)
4110

Warning: tolvex_set_code_page(): Cannot set codepage UTF8%s in %s on line %d
bool(false)
bool(true)

Warning: tolvex_close(): Invalid resource for RFC connection in %s on line %d
bool(false)

Warning: tolvex_attributes(): Invalid resource for RFC connection in %s on line %d
bool(false)
