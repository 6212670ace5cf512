--TEST--
Module frame: a wrong argument count is an ArgumentCountError before anything else; tolvex_error takes any
--EXTENSIONS--
tolvex
--FILE--
<?php
// name => accepted counts, for every function but tolvex_error
$functions = [
    'tolvex_open' => [1], 'tolvex_function_discover' => [2, 3], 'tolvex_function_define' => [3, 4],
    'tolvex_function_interface' => [1], 'tolvex_function_debug_info' => [1, 2], 'tolvex_optional' => [3],
    'tolvex_import' => [3], 'tolvex_export' => [2], 'tolvex_table_init' => [2], 'tolvex_table_append' => [3],
    'tolvex_table_insert' => [4], 'tolvex_table_modify' => [4], 'tolvex_table_remove' => [3],
    'tolvex_table_read' => [3], 'tolvex_table_rows' => [2], 'tolvex_call_and_receive' => [1],
    'tolvex_function_free' => [1], 'tolvex_close' => [1], 'tolvex_set_code_page' => [2],
    'tolvex_attributes' => [1], 'tolvex_server_accept' => [1], 'tolvex_server_import' => [2],
    'tolvex_server_export' => [3], 'tolvex_server_dispatch' => [2, 3], 'tolvex_trfc_install' => [5],
    'tolvex_trfc_dispatch' => [2, 3], 'tolvex_trfc_call' => [2], 'tolvex_trfc_tid' => [1],
    'tolvex_set_trace' => [2], 'tolvex_server_register_check' => [3], 'tolvex_server_register_cancel' => [3],
    'tolvex_function_name' => [1], 'tolvex_exception' => [1], 'tolvex_allow_start_program' => [0, 1, 2],
    'tolvex_get_ticket' => [1],
];
$all = get_extension_funcs('tolvex');
echo count($all), " functions, in table order: ", implode(',', $all) === implode(',', array_merge(
    array_slice(array_keys($functions), 0, 16), ['tolvex_error'], array_slice(array_keys($functions), 16))) ? 'yes' : 'no', "\n";
$wrong = 0;
foreach ($functions as $name => $accepted) {
    foreach ([0, 1, 2, 3, 4, 5, 6] as $n) {
        if (in_array($n, $accepted, true)) continue;
        try {
            $name(...array_fill(0, $n, 0));
            echo "$name($n): no error\n";
        } catch (ArgumentCountError $e) {
            if ($e->getMessage() !== "Wrong parameter count for $name()") echo "$name($n): ", $e->getMessage(), "\n";
            else $wrong++;
        }
    }
}
echo "$wrong wrong counts refused\n";
// tolvex_error ignores its arguments.
var_dump(strncmp(tolvex_error(1, 2, 3), "RFC Error Info :\n", 17) === 0);

// Reflection sees the real signatures.
foreach (['tolvex_open', 'tolvex_function_define', 'tolvex_allow_start_program', 'tolvex_server_dispatch'] as $name) {
    $f = new ReflectionFunction($name);
    echo $name, ': ', $f->getNumberOfRequiredParameters(), '/', $f->getNumberOfParameters(), "\n";
}
?>
--EXPECT--
36 functions, in table order: yes
203 wrong counts refused
bool(true)
tolvex_open: 1/1
tolvex_function_define: 3/4
tolvex_allow_start_program: 0/2
tolvex_server_dispatch: 2/3
