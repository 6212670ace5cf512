--TEST--
Tolvex\Transaction failures: a module exception is a RemoteException wherever it comes from; a refused call leaves nothing to commit; commit() keeps to TIMEOUT
--EXTENSIONS--
tolvex
--SKIPIF--
<?php require __DIR__ . '/../tolvex_test.inc'; tolvex_test_port(); ?>
--FILE--
<?php
require __DIR__ . '/../tolvex_test.inc';
require __DIR__ . '/../tolvex_modules.inc';
require __DIR__ . '/../tolvex_server.inc';
use Tolvex\Connection;

function show(Throwable $e): void {
    $tid = $e instanceof Tolvex\Exception ? $e->getTid() : null;
    echo '  ', get_class($e), ' key=', $e instanceof Tolvex\Exception ? $e->getKey() : '-',
         ' tid=', $tid === null ? 'null' : strlen($tid), ' mayHaveRun=', var_export($e instanceof Tolvex\Exception && $e->mayHaveRun(), true);
    if (getenv('SHOW_MESSAGE')) echo $e->getMessage(), "\n";
    if ($e instanceof Tolvex\RemoteException) echo ' call=', var_export($e->getCallIndex(), true), ' ', var_export($e->getCallFunction(), true);
    echo "\n";
}

$program = tolvex_test_program('TF');
$server = tolvex_test_start_server(__DIR__ . '/oo_server.inc', $program);
$direct = new Connection(tolvex_test_login());
$through = new Connection(['GWHOST' => '127.0.0.1', 'GWSERV' => tolvex_test_port(), 'TPNAME' => $program]);
$raise = ['I_EXCEPTION' => 'NOT_FOUND'];
$none = ['I_EXCEPTION' => ''];

foreach (['the partner' => $direct, 'a server program' => $through] as $where => $conn) {
    // A server program answers no discovery: the definition comes with each call.
    $o = $conn === $through ? ['definition' => tolvex_def_raise()] : [];
    echo "-- a module exception from $where\n";
    $cases = [
        'call()' => fn() => $conn->call('Z_RAISE', $raise, $o),
        'one-call commit()' => function () use ($conn, $raise, $o) {
            $t = $conn->transaction();
            $t->call('Z_RAISE', $raise, $o);
            $t->commit();
        },
        'unit commit()' => function () use ($conn, $raise, $none, $o) {
            $t = $conn->transaction();
            $t->call('Z_RAISE', $none, $o);
            $t->call('Z_RAISE', $raise, $o);
            $t->call('Z_RAISE', $none, $o);
            $t->commit();
        },
    ];
    foreach ($cases as $name => $case) {
        echo " $name\n";
        try {
            $case();
            echo "  no exception\n";
        } catch (Throwable $e) {
            show($e);
        }
    }
}

echo "-- a refused call: the transaction can only be abandoned, or started over\n";
$key = 'R' . mt_rand();
$count = fn() => tolvex_trfc_count($direct->resource(), $key);
$t = $direct->transaction();
$t->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'first']);
try {
    $t->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => str_repeat('x', 41)]);
} catch (Tolvex\ValueException $e) {
    echo "  refused: ", $e->getMessage(), "\n";
}
try {
    $t->commit();
} catch (Tolvex\Exception $e) {
    show($e);
    echo '  ', preg_replace('/[0-9A-F]{24}/', 'TID', $e->getMessage()), "\n";
}
echo "  executions: ", $count(), "\n";
$t->reset();
$t->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'first']);
$t->call('Z_TRFC_LOG', ['I_KEY' => $key, 'I_TEXT' => 'second']);
$t->commit();
echo "  after reset() and two calls: ", $count(), "\n";
try {
    $t->reset();
} catch (Tolvex\Exception $e) {
    echo '  ', preg_replace('/[0-9A-F]{24}/', 'TID', $e->getMessage()), "\n";
}
$u = $direct->transaction();
try {
    $u->call('Z_NO_SUCH_MODULE');
} catch (Tolvex\Exception $e) {
    echo "  refused: ", get_class($e), "\n";
}
try {
    $u->commit();
} catch (Tolvex\Exception $e) {
    echo '  ', preg_replace('/[0-9A-F]{24}/', 'TID', $e->getMessage()), "\n";
}

echo "-- commit() as a whole keeps to TIMEOUT: no resends beyond it\n";
$slow = new Connection(tolvex_test_login(['TIMEOUT' => 1]));
$t = $slow->transaction();
$t->call('Z_SLEEP', ['I_SECONDS' => 3]);
try {
    $t->commit();
    echo "  committed\n";
} catch (Tolvex\Exception $e) {
    show($e);
}

echo "-- a refusal before anything is sent: it did not run\n";
$t = $direct->transaction();
$t->call('Z_RAISE', $none);
$direct->close();
try {
    $t->commit();
} catch (Tolvex\Exception $e) {
    show($e);
}
[$events, $err] = tolvex_test_stop_server($server);
echo $err;
?>
--EXPECT--
-- a module exception from the partner
 call()
  Tolvex\RemoteException key=NOT_FOUND tid=null mayHaveRun=false call=NULL NULL
 one-call commit()
  Tolvex\RemoteException key=NOT_FOUND tid=24 mayHaveRun=false call=0 'Z_RAISE'
 unit commit()
  Tolvex\RemoteException key=NOT_FOUND tid=24 mayHaveRun=false call=1 'Z_RAISE'
-- a module exception from a server program
 call()
  Tolvex\RemoteException key=NOT_FOUND tid=null mayHaveRun=false call=NULL NULL
 one-call commit()
  Tolvex\RemoteException key=NOT_FOUND tid=24 mayHaveRun=false call=0 'Z_RAISE'
 unit commit()
  Tolvex\RemoteException key=NOT_FOUND tid=24 mayHaveRun=false call=1 'Z_RAISE'
-- a refused call: the transaction can only be abandoned, or started over
  refused: Z_TRFC_LOG: I_TEXT: 41 bytes do not fit a CHAR of 40 (the option 'truncate' cuts it)
  Tolvex\Exception key=RFC_ERROR_PROGRAM tid=24 mayHaveRun=false
  Transaction TID cannot be committed: the call of Z_TRFC_LOG was refused, so the unit is incomplete and nothing is sent (reset() starts it over)
  executions: 0
  after reset() and two calls: 2
  Transaction TID is committed: it cannot start over with other calls; start another transaction
  refused: Tolvex\Exception
  Transaction TID cannot be committed: the call of Z_NO_SUCH_MODULE was refused, so the unit is incomplete and nothing is sent (reset() starts it over)
-- commit() as a whole keeps to TIMEOUT: no resends beyond it
  Tolvex\TimeoutException key=RFC_TIMEOUT tid=24 mayHaveRun=true
-- a refusal before anything is sent: it did not run
  Tolvex\CommunicationException key=RFC_INVALID_HANDLE tid=24 mayHaveRun=false
