--TEST--
Tolvex exceptions: the getters return their declared types even when a subclass unsets the properties behind them
--EXTENSIONS--
tolvex
--FILE--
<?php
class Bare extends Tolvex\Exception {
    public function __construct() {
        parent::__construct('bare');
        unset($this->key, $this->group, $this->kind, $this->tid, $this->mayHaveRun);
    }
}
class BareRemote extends Tolvex\RemoteException {
    public function __construct() {
        parent::__construct('NOT_FOUND');
        unset($this->key, $this->callIndex, $this->callFunction);
    }
}
$e = new Bare();
var_dump($e->getKey(), $e->getGroup(), $e->getKind(), $e->getTid(), $e->mayHaveRun());
$r = new BareRemote();
var_dump($r->getKey(), $r->getGroup(), $r->getKind(), $r->getCallIndex(), $r->getCallFunction());
// A script's own RemoteException is the kind of a module's exception.
$raised = new Tolvex\RemoteException('NOT_FOUND');
var_dump($raised->getKey(), $raised->getGroup(), $raised->getKind(), $raised->mayHaveRun());
?>
--EXPECT--
string(0) ""
int(0)
string(0) ""
NULL
bool(false)
string(0) ""
int(105)
string(21) "application_exception"
NULL
NULL
string(9) "NOT_FOUND"
int(105)
string(21) "application_exception"
bool(false)
