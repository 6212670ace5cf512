--TEST--
Server programs with a TID store on SQLite: every TID executed exactly once while the partner and the programs are killed at random, calls and units
--EXTENSIONS--
tolvex
pdo
pdo_sqlite
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; require __DIR__ . '/store.inc'; tolvex_test_need_partner(); tolvex_test_need_store('sqlite'); ?>
--FILE--
<?php
$driver = 'sqlite';
require __DIR__ . '/store_kill_loop.inc';
?>
--EXPECTF--
partner killed at least 100 times, server programs too (seed %d)
calls confirmed: at least 180, sent again: some
one row for every confirmed call
confirmed TIDs not marked in the store: 0
failing calls with a row: 0, marked: 0
