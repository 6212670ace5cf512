--TEST--
A team's own modules in a repository file: discovered and called from PHP, answers from the file
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/partner.inc'; tolvex_own_partner_skip(); ?>
--FILE--
<?php
require __DIR__ . '/partner.inc';
$partner = tolvex_own_partner(['--repository', __DIR__ . '/team.json']);
$conn = tolvex_open(tolvex_own_login($partner));

echo "-- discovered\n";
$f = tolvex_function_discover($conn, 'Z_TEAM_LOOKUP');
foreach (tolvex_function_interface($f) as $p) {
    echo $p['type'], ' ', $p['name'], ': ', implode(', ', array_map(fn($d) => trim("{$d['name']} {$d['abap']}{$d['len']}"), $p['def'])),
         !empty($p['optional']) ? ' (optional)' : '', "\n";
}

echo "-- answers\n";
function lookup($f, array $imports) {
    tolvex_table_init($f, "T_HISTORY");  // rows stay in a table across calls
    foreach ($imports as $name => $value) tolvex_import($f, $name, $value);
    $rc = @tolvex_call_and_receive($f);
    $out = ['rc' => $rc];
    if ($rc === TOLVEX_OK) {
        $out += ['E_CUSTOMER' => tolvex_export($f, 'E_CUSTOMER'), 'E_ASKED' => tolvex_export($f, 'E_ASKED')];
        for ($i = 1; $i <= tolvex_table_rows($f, 'T_HISTORY'); $i++) $out['T_HISTORY'][] = tolvex_table_read($f, 'T_HISTORY', $i)['NAME'];
    } elseif ($rc === TOLVEX_EXCEPTION) {
        $out['exception'] = tolvex_exception($f);
    } else {
        $out['warning'] = strstr(strstr(error_get_last()['message'], 'Message'), "\n", true);
    }
    return json_encode($out);
}
echo "42 with history: ", lookup($f, ['I_ID' => 42, 'I_WITH_HISTORY' => 'X']), "\n";
echo "42: ", lookup($f, ['I_ID' => '000042']), "\n";
echo "99: ", lookup($f, ['I_ID' => 99]), "\n";
echo "7: ", lookup($f, ['I_ID' => 7]), "\n";

$count = tolvex_function_discover($conn, 'Z_TEAM_COUNT');
function count_rows($f, array $names) {
    foreach ($names as $n) tolvex_table_append($f, 'T_ROWS', ['NAME' => $n]);
    $rc = @tolvex_call_and_receive($f);
    $text = $rc === TOLVEX_OK ? tolvex_export($f, 'E_TEXT') . ', rows back: ' . tolvex_table_rows($f, 'T_ROWS')
                              : strstr(strstr(error_get_last()['message'], 'Message'), "\n", true);
    tolvex_table_init($f, "T_ROWS");
    return $text;
}
echo "no rows: ", count_rows($count, []), "\n";
echo "Ford and Zaphod: ", count_rows($count, ['Ford', 'Zaphod']), "\n";
echo "Zaphod and Ford: ", count_rows($count, ['Zaphod', 'Ford']), "\n";

echo "-- beside them\n";
$unfinished = tolvex_function_discover($conn, 'Z_TEAM_UNFINISHED');
var_dump(@tolvex_call_and_receive($unfinished));
echo strstr(strstr(error_get_last()['message'], 'Message'), "\n", true), "\n";
$echo = tolvex_function_discover($conn, 'Z_RAISE');  // the built-in samples stay
tolvex_import($echo, 'I_EXCEPTION', '');
var_dump(tolvex_call_and_receive($echo), tolvex_export($echo, 'E_RESULT'));
?>
--EXPECTF--
-- discovered
IMPORT I_ID: N6
IMPORT I_WITH_HISTORY: C1 (optional)
EXPORT E_CUSTOMER: ID N6, NAME C20, SINCE D8, BALANCE P7
EXPORT E_ASKED: C10
TABLE T_HISTORY: ID N6, NAME C20, SINCE D8, BALANCE P7
-- answers
42 with history: {"rc":0,"E_CUSTOMER":{"ID":"42","NAME":"Arthur","SINCE":"19790312","BALANCE":"-12.50"},"E_ASKED":"42","T_HISTORY":["Arthur D."]}
42: {"rc":0,"E_CUSTOMER":{"ID":"42","NAME":"Arthur","SINCE":"00000000","BALANCE":"0.00"},"E_ASKED":"42"}
99: {"rc":3,"warning":"Message : the customer store is down"}
7: {"rc":2,"exception":"NOT_FOUND"}
no rows: none, rows back: 0
Ford and Zaphod: Ford and one more, rows back: 0
Zaphod and Ford: Message : no answer of Z_TEAM_COUNT matches this call (2 answers in the repository file %s)
-- beside them
int(3)
Message : Function module "Z_TEAM_UNFINISHED" is described in the repository but has no answers
int(0)
string(12) "NO EXCEPTION"
