--TEST--
Module frame: the release as the module's version, and phpinfo's two tables
--EXTENSIONS--
tolvex
--FILE--
<?php
$release = trim(file_get_contents(__DIR__ . '/../../VERSION'));
var_dump(phpversion('tolvex') === $release, (new ReflectionExtension('tolvex'))->getVersion() === $release);

ob_start();
phpinfo(INFO_MODULES);
$info = ob_get_clean();
$start = strpos($info, "\ntolvex\n");
$end = strpos($info, "\nDirective", $start);
echo str_replace($release, '<release>', trim(substr($info, $start, $end - $start))), "\n";
?>
--EXPECTF--
bool(true)
bool(true)
tolvex

TOLVEX support => enabled
Version => 1.4.1
Release date => 2005/12/19
RFC Library => rfclib %d.%d.%d, wire protocol 1, built %s with C++ %d

Release => <release>
Persistent connections => 0
Cached interfaces => 0
