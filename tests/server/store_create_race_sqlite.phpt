--TEST--
Eight server programs started together against a new SQLite database all make the TID table, then serve
--EXTENSIONS--
tolvex
pdo
pdo_sqlite
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; require __DIR__ . '/store.inc'; tolvex_test_need_partner(); tolvex_test_need_store('sqlite'); ?>
--FILE--
<?php
$driver = 'sqlite';
require __DIR__ . '/store_create_race.inc';
?>
--EXPECT--
ready: 8 of 8
errors: none
calls: 16 of 16; rows: 16; marks: 16
serve returned: 8
