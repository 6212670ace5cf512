--TEST--
Module frame: the release as the module's version, and the two tables of php --ri
--EXTENSIONS--
tolvex
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
$release = trim(file_get_contents(__DIR__ . '/../../VERSION'));
var_dump(phpversion('tolvex') === $release, (new ReflectionExtension('tolvex'))->getVersion() === $release);

// What a user types: php --ri tolvex, in a PHP of its own.
$command = [PHP_BINARY, '-n', '-d', 'extension=' . tolvex_test_module(), '--ri', 'tolvex'];
$proc = proc_open($command, [1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes);
$info = stream_get_contents($pipes[1]);
fclose($pipes[1]);
fclose($pipes[2]);
proc_close($proc);
$tables = trim(substr($info, 0, strpos($info, "\nDirective")));
echo str_replace($release, '<release>', $tables), "\n";
?>
--EXPECTF--
bool(true)
bool(true)
tolvex

TOLVEX support => enabled
Version => 1.4.1
Release date => 2005/12/19
RFC Library => rfclib %d.%d.%d, wire protocol 2, built %s with C++ %d

Release => <release>
Persistent connections => 0
Cached interfaces => 0
