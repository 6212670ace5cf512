--TEST--
tolvex_open: the connect string built from the login array, and values that need quoting
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_need_partner(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
$dir = tolvex_test_trace_dir();
// The library-wide trace shows each connect string that the library was handed.
tolvex_set_trace(0, true);

$cases = [
    'two entries, an integer value' => ['DEST' => 'one', 'SYSID' => 7],
    'first key an integer' => [0 => 'x', 'DEST' => 'one'],
    'entries after an integer key' => ['DEST' => 'one', 5 => 'x', 'SYSID' => 'two'],
    'values that need quotes' => ['DEST' => 'a b', 'SYSID' => 'x"y', 'TYPE' => 'k=v', 'CLIENT' => '"q'],
];
foreach ($cases as $name => $login) {
    @tolvex_open($login);
}
tolvex_set_trace(0, false);
$trace = file_get_contents("$dir/rfc" . getmypid() . "_0.trc");
preg_match_all('/RfcOpenEx (.*)$/m', $trace, $m);
$shown = array_values(array_filter($m[1], fn($l) => strncmp($l, 'failed', 6) !== 0));
foreach (array_keys($cases) as $i => $name) {
    echo "$name: [", $shown[$i], "]\n";
}

// A password typed into a form cannot add keywords: the blank and what follows
// stay part of the password, so this logon fails ...
$login = tolvex_test_login();
$login['PASSWD'] .= ' CLIENT=' . getenv('TOLVEX_CLIENT');
var_dump(@tolvex_open($login));
echo strstr(error_get_last()['message'], 'Message'), "\n";
// ... and a password that really holds a blank, a quote and '=' logs on.
$special = tolvex_test_login(['USER' => getenv('TOLVEX_SPECIAL_USER'), 'PASSWD' => getenv('TOLVEX_SPECIAL_PASSWD')]);
$conn = tolvex_open(array_merge(tolvex_test_login(), $special));
var_dump(is_resource($conn));
echo tolvex_attributes($conn)['user'], "\n";
?>
--EXPECTF--
two entries, an integer value: [DEST=one SYSID=7 ]
first key an integer: []
entries after an integer key: [DEST=one ]
values that need quotes: [DEST="a b" SYSID="x""y" TYPE="k=v" CLIENT="""q" ]
bool(false)
Message  : Name or password is incorrect (repeat logon) for user DEVELOPER in client 001

bool(true)
SPECIAL
