--TEST--
Module frame: a wrong argument count is an ArgumentCountError before anything else; tolvex_error takes any
--EXTENSIONS--
tolvex
--FILE--
<?php
// name => accepted counts
$functions = [
    'tolvex_open' => [1],
    'tolvex_close' => [1],
    'tolvex_set_code_page' => [2],
    'tolvex_attributes' => [1],
    'tolvex_get_ticket' => [1],
    'tolvex_set_trace' => [2],
];
foreach ($functions as $name => $accepted) {
    foreach ([0, 1, 2, 3, 6] as $n) {
        if (in_array($n, $accepted, true)) continue;
        try {
            $name(...array_fill(0, $n, 0));
            echo "$name($n): no error\n";
        } catch (ArgumentCountError $e) {
            echo "$name($n): ", $e->getMessage(), "\n";
        }
    }
}
// tolvex_error ignores its arguments.
var_dump(strncmp(tolvex_error(1, 2, 3), "RFC Error Info :\n", 17) === 0);

// Reflection sees the real signatures.
foreach (array_keys($functions) as $name) {
    $f = new ReflectionFunction($name);
    echo $name, ': ', $f->getNumberOfRequiredParameters(), '/', $f->getNumberOfParameters(), "\n";
}
?>
--EXPECT--
tolvex_open(0): Wrong parameter count for tolvex_open()
tolvex_open(2): Wrong parameter count for tolvex_open()
tolvex_open(3): Wrong parameter count for tolvex_open()
tolvex_open(6): Wrong parameter count for tolvex_open()
tolvex_close(0): Wrong parameter count for tolvex_close()
tolvex_close(2): Wrong parameter count for tolvex_close()
tolvex_close(3): Wrong parameter count for tolvex_close()
tolvex_close(6): Wrong parameter count for tolvex_close()
tolvex_set_code_page(0): Wrong parameter count for tolvex_set_code_page()
tolvex_set_code_page(1): Wrong parameter count for tolvex_set_code_page()
tolvex_set_code_page(3): Wrong parameter count for tolvex_set_code_page()
tolvex_set_code_page(6): Wrong parameter count for tolvex_set_code_page()
tolvex_attributes(0): Wrong parameter count for tolvex_attributes()
tolvex_attributes(2): Wrong parameter count for tolvex_attributes()
tolvex_attributes(3): Wrong parameter count for tolvex_attributes()
tolvex_attributes(6): Wrong parameter count for tolvex_attributes()
tolvex_get_ticket(0): Wrong parameter count for tolvex_get_ticket()
tolvex_get_ticket(2): Wrong parameter count for tolvex_get_ticket()
tolvex_get_ticket(3): Wrong parameter count for tolvex_get_ticket()
tolvex_get_ticket(6): Wrong parameter count for tolvex_get_ticket()
tolvex_set_trace(0): Wrong parameter count for tolvex_set_trace()
tolvex_set_trace(1): Wrong parameter count for tolvex_set_trace()
tolvex_set_trace(3): Wrong parameter count for tolvex_set_trace()
tolvex_set_trace(6): Wrong parameter count for tolvex_set_trace()
bool(true)
tolvex_open: 1/1
tolvex_close: 1/1
tolvex_set_code_page: 2/2
tolvex_attributes: 1/1
tolvex_get_ticket: 1/1
tolvex_set_trace: 2/2
