--TEST--
Tolvex\Server::transactionStore() on PostgreSQL: claimed on arrival, kept with the handler's row, refused while another program holds it or the database cannot write
--EXTENSIONS--
tolvex
pdo
pdo_pgsql
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; require __DIR__ . '/store.inc'; tolvex_test_need_partner(); tolvex_test_need_store('pgsql'); ?>
--FILE--
<?php
$driver = 'pgsql';
require __DIR__ . '/store_scenario.inc';
?>
--EXPECTF--
-- the table is made by the first program; a TID confirmed long ago, one executed by an earlier run
A: ok, state confirmed
the TID confirmed 8 days ago is deleted
earlier: ok
-- a handler that fails after its write: nothing kept, the TID open for the resend
C: failed, TID open
C again: ok, state confirmed
-- another program holds the TID: refused after the wait, run once it lets go
D: failed
D again: ok, state confirmed
-- the store cannot write (a full disk): at the claim, at the mark after the handler ran
E: failed, TID open
E again: ok, state confirmed
F: failed, TID open
F again: ok, state confirmed
-- a handler that deletes the TID's claim: its work is not committed without the mark
G: failed, TID open
G again: ok, state confirmed
-- the session loses a statement the store prepared: the TID at hand runs once, the next ones are served
M (mark gone): failed, TID open
M again: ok, state confirmed
MN: ok, state confirmed
L (claim gone): ok, TID confirmed
L again: ok, state confirmed
LN: ok, state confirmed
-- rows the handlers kept (key => rows)
{"A":1,"C":1,"D":1,"E":1,"F":1,"G":1,"L":1,"LN":1,"M":1,"MN":1}
error Z_TRFC_LOG: C fails after its write
error TID TID: TID TID is being executed by another server program
error TID TID: the TID store cannot claim TID TID: %s
error TID TID: the TID store cannot commit TID TID: %s
error TID TID: the TID store cannot commit TID TID: its claim is gone
error TID TID: the TID store cannot commit TID TID: %sprepared statement "tolvex_mark_tolvex_tids" does not exist
serve returned
-- a store is set up from a valid table name and known options
Tolvex\ValueException: Tolvex\Server::transactionStore(): the TID table's name must be an identifier of letters, digits and underscores (at most 48, not starting with a digit), not "tids; DROP TABLE work"
Tolvex\ValueException: Tolvex\Server::transactionStore(): the TID table's name must be an identifier of letters, digits and underscores (at most 48, not starting with a digit), not "1tids"
Tolvex\ValueException: Tolvex\Server::transactionStore(): unknown or invalid TID store option retention (retention: seconds, an integer >= 0; wait: seconds >= 0)
Tolvex\ValueException: Tolvex\Server::transactionStore(): unknown or invalid TID store option wiat (retention: seconds, an integer >= 0; wait: seconds >= 0)
other_tids made: yes
Error: Tolvex\Server::transactions() and transactionStore() are alternatives: this server already keeps its TIDs in a store
