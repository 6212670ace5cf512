--TEST--
tolvex_trfc_install: refused twice in one request, free again in the next request on the same thread
--EXTENSIONS--
tolvex
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
// PHP's built-in web server runs its requests one after another on one thread.
$s = stream_socket_server('tcp://127.0.0.1:0');
$port = (int) substr(strrchr(stream_socket_get_name($s, false), ':'), 1);
fclose($s);
$dir = sys_get_temp_dir() . '/tolvex-install-' . getmypid();
@mkdir($dir);
file_put_contents("$dir/index.php", '<?php
echo json_encode([@tolvex_trfc_install("c", "m", "r", "f", "d"), @tolvex_trfc_install("c", "m", "r", "f", "d")]);');
$web = proc_open([PHP_BINARY, '-n', '-d', 'extension=' . tolvex_test_module(), '-S', "127.0.0.1:$port", '-t', $dir],
                 [1 => ['file', '/dev/null', 'w'], 2 => ['file', '/dev/null', 'w']], $pipes);
$answers = [];
for ($i = 0; $i < 100 && count($answers) < 2; $i++) {
    $a = @file_get_contents("http://127.0.0.1:$port/index.php");
    if ($a === false) { usleep(50000); continue; }
    $answers[] = $a;
}
proc_terminate($web);
proc_close($web);
unlink("$dir/index.php");
rmdir($dir);
echo implode("\n", $answers), "\n";
?>
--EXPECT--
[true,false]
[true,false]
