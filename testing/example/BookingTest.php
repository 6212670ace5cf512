<?php
declare(strict_types=1);

use PHPUnit\Framework\TestCase;
use Tolvex\Connection;
use Tolvex\RemoteException;
use Tolvex\Testing\Partner;
use Tolvex\Testing\PartnerException;

// The kit's example: one partner for the suite, reset for every test.
final class BookingTest extends TestCase
{
    private Partner $partner;

    protected function setUp(): void
    {
        $this->partner = Partner::forSuite(__DIR__ . '/repository.json');
    }

    public function testBooksWithTheRepositorysAnswer(): void
    {
        $conn = new Connection($this->partner->login());
        $this->assertSame('4711', $conn->call('Z_BOOK', ['I_ITEM' => 'BOLTS', 'I_QTY' => 3])['E_ORDER']);
        $this->partner->assertCalled('Z_BOOK', fn (array $call) => $call['user'] === 'TESTER' && $call['result'] === 'OK', 1);
    }

    public function testAnswersSetForOneTest(): void
    {
        $this->partner->answers('Z_BOOK', [
            ['when' => ['I_ITEM' => 'NUTS'], 'raise' => 'OUT_OF_STOCK'],
            ['exports' => ['E_ORDER' => '0815']],
        ]);
        $conn = new Connection($this->partner->login());
        $this->assertSame('0815', $conn->call('Z_BOOK', ['I_ITEM' => 'BOLTS', 'I_QTY' => 1])['E_ORDER']);
        try {
            $conn->call('Z_BOOK', ['I_ITEM' => 'NUTS', 'I_QTY' => 1]);
            $this->fail('Z_BOOK raised nothing');
        } catch (RemoteException $e) {
            $this->assertSame('OUT_OF_STOCK', $e->getKey());
        }
        $this->partner->assertCalled('Z_BOOK', fn (array $call) => ($call['key'] ?? '') === 'OUT_OF_STOCK', 1);
        $this->assertCount(2, $this->partner->calls('Z_BOOK'));
    }

    public function testEachTestStartsFromTheRepository(): void
    {
        $this->partner->assertNotCalled('Z_BOOK');
        $conn = new Connection($this->partner->login());
        $this->assertSame('4711', $conn->call('Z_BOOK', ['I_ITEM' => 'NUTS', 'I_QTY' => 1])['E_ORDER']);
    }

    public function testATransactionArrivesOnceUnderItsTid(): void
    {
        $conn = new Connection($this->partner->login());
        $t = $conn->transaction();
        $t->call('Z_BOOK', ['I_ITEM' => 'BOLTS', 'I_QTY' => 2]);
        $t->commit();
        $this->partner->assertCalled('Z_BOOK', fn (array $call) => ($call['tid'] ?? null) === $t->tid(), 1);
    }

    public function testARefusedAnswerSaysWhatIsWrong(): void
    {
        $this->expectException(PartnerException::class);
        $this->expectExceptionMessageMatches('/E_NONE/');
        $this->partner->answers('Z_BOOK', [['exports' => ['E_NONE' => 'x']]]);
    }
}
