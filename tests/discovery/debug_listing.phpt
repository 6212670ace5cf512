--TEST--
tolvex_function_debug_info: heading, definition and value sections byte for byte, with HTML escaping
--EXTENSIONS--
tolvex
--FILE--
<?php
$f = tolvex_function_define(0, 'Z_<DEBUG>&"', [
    ['name' => 'I_TEXT', 'type' => 'IMPORT', 'optional' => true, 'def' => [['name' => 'V', 'abap' => 'C', 'len' => 12]]],
    ['name' => 'I_PAIR', 'type' => 'IMPORT', 'def' => [['name' => 'A', 'abap' => 'C', 'len' => 3], ['name' => 'N', 'abap' => 'I']]],
    ['name' => 'E_NUM', 'type' => 'EXPORT', 'def' => [['name' => '', 'abap' => 'N', 'len' => 4]]],
    ['name' => 'T_EMPTY', 'type' => 'TABLE', 'def' => [['name' => 'K', 'abap' => 'C', 'len' => 2]]],
    ['name' => 'T_ROWS', 'type' => 'TABLE', 'def' => [['name' => 'K', 'abap' => 'C', 'len' => 5], ['name' => 'P', 'abap' => 'P', 'len' => 3, 'dec' => 1]]],
    ['name' => 'T_NONAME', 'type' => 'TABLE', 'def' => [['name' => '', 'abap' => 'C', 'len' => 4]]],
]);
tolvex_import($f, 'I_TEXT', 'a<b>&"c"');
tolvex_import($f, 'I_PAIR', ['A' => '%s', 'N' => 7]);
foreach ([['K' => 'one', 'P' => '1.5'], ['K' => '<&>', 'P' => '-2'], ['K' => 'three']] as $row) {
    tolvex_table_append($f, 'T_ROWS', $row);
}
tolvex_table_append($f, 'T_NONAME', ['' => 'x<y']);
tolvex_table_append($f, 'T_NONAME', ['' => 'zz']);

var_dump(tolvex_function_debug_info($f));
echo "\n-- without the definition\n";
var_dump(tolvex_function_debug_info($f, null));
echo "\n-- no exports, with and without the definition (second argument false)\n";
$g = tolvex_function_define(0, 'Z_NO_EXPORTS', [['name' => 'I_ONE', 'type' => 'IMPORT', 'def' => [['name' => '', 'abap' => 'C', 'len' => 2]]]]);
tolvex_function_debug_info($g);
echo "\n";
tolvex_function_debug_info($g, false);
echo "\n-- not a function resource\n";
set_error_handler(function ($no, $text) { echo "warning: $text\n"; return true; });
var_dump(tolvex_function_debug_info(0));
?>
--EXPECT--
<h3>Function module: Z_&lt;DEBUG&gt;&amp;&quot; (remote system: 40B)</h3>
<h3>IMPORT</h3>
<table><tr><td><b>I_TEXT /o/</b></td><td></td><td>C</td><td>12</td><td>0</td><td>offset = 0</td></tr>
<tr><td><b>I_PAIR</b></td><td>A</td><td>C</td><td>3</td><td>0</td><td>offset = 0</td></tr>
<tr><td></td><td>N</td><td>I</td><td>4</td><td>0</td><td>offset = 4</td></tr>
</table><h3>EXPORT</h3>
<table><tr><td><b>E_NUM</b></td><td></td><td>N</td><td>4</td><td>0</td><td>offset = 0</td></tr>
</table><h3>TABLE</h3>
<table><tr><td><b>T_EMPTY</b></td><td>K</td><td>C</td><td>2</td><td>0</td><td>offset = 0</td></tr>
<tr><td><b>T_ROWS</b></td><td>K</td><td>C</td><td>5</td><td>0</td><td>offset = 0</td></tr>
<tr><td></td><td>P</td><td>P</td><td>3</td><td>1</td><td>offset = 5</td></tr>
<tr><td><b>T_NONAME</b></td><td></td><td>C</td><td>4</td><td>0</td><td>offset = 0</td></tr>
</table><h3>Value of import (input) parameter <b>I_TEXT</b> (optional) (memory = 12):</h3>"a&lt;b&gt;&amp;&quot;c&quot;"<h3>Value of import (input) parameter <b>I_PAIR</b> (memory = 8):</h3><table><tr><td><b>A</b></td><td><b>N</b></td></tr><tr><td>"%s"</td><td>"7"</td></tr></table><h3>Value of export (output) parameter <b>E_NUM</b> (memory = 4):</h3>"0"<h3>Internal table <b>T_EMPTY</b> (memory = 2):</h3><table><tr><td><b>K</b></td></tr></table><p>0 rows<h3>Internal table <b>T_ROWS</b> (memory = 8):</h3><table><tr><td><b>K</b></td><td><b>P</b></td></tr><tr><td>"one"</td><td>"1.5"</td></tr><tr><td>"&lt;&amp;&gt;"</td><td>"-2.0"</td></tr><tr><td>"three"</td><td>"0.0"</td></tr></table><p>3 rows<h3>Internal table <b>T_NONAME</b> (memory = 4):</h3><table><tr><td><b></b></td></tr><tr><td>"x&lt;y"</td></tr><tr><td>"zz"</td></tr></table><p>2 rowsNULL

-- without the definition
<h3>Function module: Z_&lt;DEBUG&gt;&amp;&quot; (remote system: 40B)</h3>
<h3>Value of import (input) parameter <b>I_TEXT</b> (optional) (memory = 12):</h3>"a&lt;b&gt;&amp;&quot;c&quot;"<h3>Value of import (input) parameter <b>I_PAIR</b> (memory = 8):</h3><table><tr><td><b>A</b></td><td><b>N</b></td></tr><tr><td>"%s"</td><td>"7"</td></tr></table><h3>Value of export (output) parameter <b>E_NUM</b> (memory = 4):</h3>"0"<h3>Internal table <b>T_EMPTY</b> (memory = 2):</h3><table><tr><td><b>K</b></td></tr></table><p>0 rows<h3>Internal table <b>T_ROWS</b> (memory = 8):</h3><table><tr><td><b>K</b></td><td><b>P</b></td></tr><tr><td>"one"</td><td>"1.5"</td></tr><tr><td>"&lt;&amp;&gt;"</td><td>"-2.0"</td></tr><tr><td>"three"</td><td>"0.0"</td></tr></table><p>3 rows<h3>Internal table <b>T_NONAME</b> (memory = 4):</h3><table><tr><td><b></b></td></tr><tr><td>"x&lt;y"</td></tr><tr><td>"zz"</td></tr></table><p>2 rowsNULL

-- no exports, with and without the definition (second argument false)
<h3>Function module: Z_NO_EXPORTS (remote system: 40B)</h3>
<h3>IMPORT</h3>
<table><tr><td><b>I_ONE</b></td><td></td><td>C</td><td>2</td><td>0</td><td>offset = 0</td></tr>
</table><h3>EXPORT</h3>
<table></table><h3>TABLE</h3>
<table></table><h3>Value of import (input) parameter <b>I_ONE</b> (memory = 2):</h3>""
<h3>Function module: Z_NO_EXPORTS (remote system: 40B)</h3>
<h3>Value of import (input) parameter <b>I_ONE</b> (memory = 2):</h3>""
-- not a function resource
warning: tolvex_function_debug_info(): Invalid resource for function module
bool(false)
