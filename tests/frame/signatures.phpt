--TEST--
Module frame: optional parameters show their defaults; tolvex_open's login never reaches a stack trace
--EXTENSIONS--
tolvex
--FILE--
<?php
// function => its optional parameters as reflection shows them
$expected = [
    'tolvex_function_discover' => 'keep_blanks=false',
    'tolvex_function_define' => 'keep_blanks=false',
    // Only the presence of the second argument counts: no value stands for "absent".
    'tolvex_function_debug_info' => 'no_definition=(none)',
    'tolvex_server_dispatch' => 'wait_time=0',
    'tolvex_trfc_dispatch' => 'wait_time=0',
    'tolvex_allow_start_program' => 'programs=NULL ignored=NULL',
];
foreach ($expected as $name => $want) {
    $got = [];
    foreach ((new ReflectionFunction($name))->getParameters() as $p) {
        if (!$p->isOptional()) continue;
        $got[] = $p->getName() . '=' . ($p->isDefaultValueAvailable() ? var_export($p->getDefaultValue(), true) : '(none)');
    }
    if (implode(' ', $got) !== $want) echo "$name: ", implode(' ', $got), "\n";
}
echo "defaults checked\n";

$attrs = (new ReflectionFunction('tolvex_open'))->getParameters()[0]->getAttributes();
echo count($attrs) === 1 ? $attrs[0]->getName() : 'no attribute', "\n";

// A failing open whose warning becomes an exception: the trace keeps the
// argument but not the password in it.
set_error_handler(function (int $no, string $text) { throw new ErrorException($text, 0, $no); });
try {
    tolvex_open(['ASHOST' => '127.0.0.1', 'PORT' => '1', 'TIMEOUT' => '2', 'PASSWD' => 'pw-in-the-clear']);
    echo "opened\n";
} catch (ErrorException $e) {
    $arg = $e->getTrace()[1]['args'][0] ?? null;
    echo get_debug_type($arg), "\n";
    var_dump(str_contains(print_r($e->getTrace(), true) . $e->getTraceAsString(), 'pw-in-the-clear'));
}
?>
--EXPECT--
defaults checked
SensitiveParameter
SensitiveParameterValue
bool(false)
