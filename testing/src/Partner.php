<?php
declare(strict_types=1);

namespace Tolvex\Testing;

use PHPUnit\Framework\Assert;

/**
 * An rfc-partner for a PHPUnit suite: started on a free loopback port with a
 * users file of its own (mode 0600, a random password), steered through its
 * control plane, and stopped when the suite's process ends, however it ends.
 *
 *     protected function setUp(): void
 *     {
 *         $this->partner = Partner::forSuite(__DIR__ . '/repository.json');
 *     }
 *
 * forSuite() starts one partner per repository and options for the whole
 * process, and resets it for each test: the answers the repository file
 * gives, no calls, no TIDs of scripted modules.
 */
final class Partner
{
    /** @var array<string, self> the partners forSuite() started, by repository and options */
    private static array $suite = [];
    /** @var list<self> every partner this process started and has not stopped */
    private static array $started = [];
    private static bool $shutdownRegistered = false;

    /** @var resource|null */
    private $process;
    /** @var resource|null the partner's stdin: when it closes, the partner stops */
    private $stdin;
    private int $owner;
    private int $port = 0;
    private int $adminPort = 0;
    private string $token = '';
    private string $password;

    /**
     * @param string|array<string, mixed>|null $repository a repository file, the
     *     repository's JSON as an array (inline definitions), or null for the
     *     built-in modules only
     * @param array{binary?: string, user?: string, client?: string, profile?: string,
     *     latency_ms?: int, flags?: list<string>} $options
     */
    public static function forSuite(string|array|null $repository = null, array $options = []): self
    {
        $key = hash('sha256', serialize([$repository, $options]));
        $partner = self::$suite[$key] ?? null;
        if ($partner === null || !$partner->running()) {
            $partner = self::$suite[$key] = self::start($repository, $options);
        }
        $partner->reset();
        return $partner;
    }

    /**
     * A partner of the caller's own, stopped by stop() or when the process ends.
     *
     * @param string|array<string, mixed>|null $repository
     * @param array{binary?: string, user?: string, client?: string, profile?: string,
     *     latency_ms?: int, flags?: list<string>} $options
     */
    public static function start(string|array|null $repository = null, array $options = []): self
    {
        return new self($repository, $options);
    }

    /** @param string|array<string, mixed>|null $repository */
    private function __construct(string|array|null $repository, private array $options)
    {
        $this->owner = getmypid();
        $binary = self::binary($options['binary'] ?? null);
        $this->work = sys_get_temp_dir() . '/tolvex-testing-' . getmypid() . '-' . bin2hex(random_bytes(6));
        if (!mkdir($this->work, 0700)) {
            throw new PartnerException("cannot make the partner's directory {$this->work}");
        }
        $this->password = bin2hex(random_bytes(12));
        $hash = $this->run([$binary, '--hash-password', '--cost', 'min'], $this->password . "\n");
        $this->privateFile('users.json', json_encode(['users' => [[
            'user' => $this->user(),
            'client' => $this->client(),
            'password_hash' => $hash,
        ]]], JSON_THROW_ON_ERROR));
        // The kit makes the token: it is never on a command line.
        $this->token = bin2hex(random_bytes(32));
        $this->privateFile('admin.token', $this->token . "\n");

        $command = [$binary, '--users', "{$this->work}/users.json", '--port', '0', '--port-file', "{$this->work}/port",
            '--admin', '127.0.0.1:0', '--admin-token', "{$this->work}/admin.token",
            '--admin-port-file', "{$this->work}/admin.port", '--stop-with-stdin'];
        if (is_array($repository)) {
            $this->privateFile('repository.json', json_encode($repository, JSON_THROW_ON_ERROR | JSON_UNESCAPED_SLASHES));
            $repository = "{$this->work}/repository.json";
        }
        if ($repository !== null) {
            if (!is_file($repository)) throw new PartnerException("no repository file $repository");
            array_push($command, '--repository', $repository);
        }
        if (isset($options['profile'])) array_push($command, '--profile', (string) $options['profile']);
        if (isset($options['latency_ms'])) array_push($command, '--latency-ms', (string) $options['latency_ms']);
        foreach ($options['flags'] ?? [] as $flag) $command[] = (string) $flag;

        $this->process = proc_open($command, [
            0 => ['pipe', 'r'],
            1 => ['file', "{$this->work}/stdout.log", 'w'],
            2 => ['file', "{$this->work}/partner.log", 'w'],
        ], $pipes);
        if (!is_resource($this->process)) throw new PartnerException("cannot start $binary");
        $this->stdin = $pipes[0];
        self::$started[] = $this;
        if (!self::$shutdownRegistered) {
            self::$shutdownRegistered = true;
            register_shutdown_function([self::class, 'stopAll']);
        }
        $this->waitForPorts();
    }

    private string $work;

    /** The login of the partner's user, as Tolvex\Connection and tolvex_open take it. */
    public function login(array $more = []): array
    {
        return $more + [
            'ASHOST' => '127.0.0.1',
            'PORT' => (string) $this->port,
            'CLIENT' => $this->client(),
            'USER' => $this->user(),
            'PASSWD' => $this->password,
            'LANG' => 'EN',
        ];
    }

    /**
     * Replaces the scripted answers of one function module of the repository
     * until the next reset: a list of cases as a module's "answers" in the
     * repository file. The partner checks them as it checks the file; a
     * refusal throws with what is wrong.
     *
     * @param list<array<string, mixed>> $answers
     */
    public function answers(string $function, array $answers): void
    {
        $this->request('PUT', '/answers/' . rawurlencode($function), json_encode($answers, JSON_THROW_ON_ERROR));
    }

    /** Back to the repository's answers, with no calls and no TIDs of scripted modules. */
    public function reset(): void
    {
        $this->request('POST', '/reset', '');
    }

    /**
     * The calls since the last reset, oldest first, as the call log writes
     * them: function, user, client, kind, tid, served_by, result, key,
     * message, duration_ms, request_bytes, reply_bytes, rows_in, rows_out.
     *
     * @return list<array<string, mixed>>
     */
    public function calls(?string $function = null, ?string $user = null): array
    {
        $query = http_build_query(array_filter(['function' => $function, 'user' => $user], 'is_string'));
        $body = $this->request('GET', '/calls' . ($query === '' ? '' : "?$query"));
        $calls = [];
        foreach (explode("\n", trim($body)) as $line) {
            if ($line !== '') $calls[] = json_decode($line, true, 64, JSON_THROW_ON_ERROR);
        }
        return $calls;
    }

    /**
     * Asserts that function was called (exactly $times times, when given) by
     * calls for which $matching, given a call's array, returns true; returns
     * those calls.
     *
     * @param (callable(array<string, mixed>): bool)|null $matching
     * @return list<array<string, mixed>>
     */
    public function assertCalled(string $function, ?callable $matching = null, ?int $times = null, string $message = ''): array
    {
        $all = $this->calls($function);
        $found = array_values($matching === null ? $all : array_filter($all, static fn (array $c): bool => (bool) $matching($c)));
        $what = $message !== '' ? $message : sprintf('%s was called%s', $function, $matching ? ' with a matching call' : '');
        if ($times === null) {
            Assert::assertNotEmpty($found, "$what; the calls that arrived: " . self::describe($this->calls()));
        } else {
            Assert::assertCount($times, $found, "$what $times times; the calls that arrived: " . self::describe($this->calls()));
        }
        return $found;
    }

    /** @param (callable(array<string, mixed>): bool)|null $matching */
    public function assertNotCalled(string $function, ?callable $matching = null, string $message = ''): void
    {
        $this->assertCalled($function, $matching, 0, $message !== '' ? $message : "$function was not called");
    }

    public function port(): int
    {
        return $this->port;
    }

    /** The control plane's address; its token is adminToken(). */
    public function adminUrl(): string
    {
        return "http://127.0.0.1:{$this->adminPort}/";
    }

    public function adminToken(): string
    {
        return $this->token;
    }

    /** What the partner wrote to its log so far. */
    public function log(): string
    {
        return (string) @file_get_contents("{$this->work}/partner.log");
    }

    public function running(): bool
    {
        return is_resource($this->process) && proc_get_status($this->process)['running'];
    }

    /** Stops the partner and removes its files; a second call does nothing. */
    public function stop(): void
    {
        if (getmypid() !== $this->owner) return;  // a forked child leaves its parent's partner alone
        self::$started = array_values(array_filter(self::$started, fn (self $p): bool => $p !== $this));
        if (is_resource($this->stdin)) fclose($this->stdin);
        $this->stdin = null;
        if (is_resource($this->process)) {
            proc_terminate($this->process, 15);
            $deadline = microtime(true) + 5;
            while (proc_get_status($this->process)['running'] && microtime(true) < $deadline) usleep(10000);
            if (proc_get_status($this->process)['running']) proc_terminate($this->process, 9);
            proc_close($this->process);
        }
        $this->process = null;
        foreach (glob("{$this->work}/*") ?: [] as $file) @unlink($file);
        @rmdir($this->work);
    }

    /** Stops every partner of this process; runs at its end. */
    public static function stopAll(): void
    {
        foreach (self::$started as $partner) $partner->stop();
        self::$suite = [];
    }

    public function __destruct()
    {
        $this->stop();
    }

    private function user(): string
    {
        return strtoupper((string) ($this->options['user'] ?? 'TESTER'));
    }

    private function client(): string
    {
        return (string) ($this->options['client'] ?? '001');
    }

    private static function binary(?string $given): string
    {
        $candidates = [$given, getenv('TOLVEX_PARTNER') ?: null];
        foreach (explode(PATH_SEPARATOR, (string) getenv('PATH')) as $dir) {
            if ($dir !== '') $candidates[] = "$dir/rfc-partner";
        }
        // A checkout's own build, beside this kit.
        $candidates[] = dirname(__DIR__, 2) . '/build/native/partner/rfc-partner';
        foreach ($candidates as $candidate) {
            if ($candidate !== null && is_file($candidate) && is_executable($candidate)) return $candidate;
        }
        throw new PartnerException(
            'no rfc-partner: give its path as the option binary or in TOLVEX_PARTNER, or put it on PATH');
    }

    /** Runs a command to its end with input on stdin; its stdout, trimmed. */
    private function run(array $command, string $input): string
    {
        $p = proc_open($command, [['pipe', 'r'], ['pipe', 'w'], ['pipe', 'w']], $pipes);
        if (!is_resource($p)) throw new PartnerException("cannot run {$command[0]}");
        fwrite($pipes[0], $input);
        fclose($pipes[0]);
        $out = stream_get_contents($pipes[1]);
        $err = stream_get_contents($pipes[2]);
        fclose($pipes[1]);
        fclose($pipes[2]);
        if (proc_close($p) !== 0) throw new PartnerException("{$command[0]} failed: " . trim((string) $err));
        return trim((string) $out);
    }

    private function privateFile(string $name, string $content): void
    {
        $file = "{$this->work}/$name";
        if (file_put_contents($file, '') === false || !chmod($file, 0600) || file_put_contents($file, $content) === false) {
            throw new PartnerException("cannot write $file");
        }
    }

    private function waitForPorts(): void
    {
        $deadline = microtime(true) + 15;
        while (microtime(true) < $deadline) {
            clearstatcache();
            $port = (int) @file_get_contents("{$this->work}/port");
            $admin = (int) @file_get_contents("{$this->work}/admin.port");
            if ($port > 0 && $admin > 0) {
                [$this->port, $this->adminPort] = [$port, $admin];
                return;
            }
            if (!$this->running()) break;
            usleep(20000);
        }
        $log = $this->log();
        $this->stop();
        throw new PartnerException("rfc-partner did not start: " . trim($log));
    }

    /** One request to the control plane; its body. A refusal throws with the partner's reason. */
    private function request(string $method, string $path, ?string $body = null): string
    {
        $headers = ["Authorization: Bearer {$this->token}"];
        if ($body !== null) {
            $headers[] = 'Content-Type: application/json';
            $headers[] = 'Content-Length: ' . strlen($body);
        }
        $context = stream_context_create(['http' => [
            'method' => $method,
            'header' => implode("\r\n", $headers),
            'content' => $body ?? '',
            'ignore_errors' => true,
            'timeout' => 30,
            'protocol_version' => 1.1,
            'follow_location' => 0,
        ]]);
        $http_response_header = [];
        $answer = @file_get_contents("http://127.0.0.1:{$this->adminPort}$path", false, $context);
        $head = function_exists('http_get_last_response_headers') ? (http_get_last_response_headers() ?? []) : $http_response_header;
        $status = preg_match('{^HTTP/\S+ (\d{3})}', $head[0] ?? '', $m) ? (int) $m[1] : 0;
        if ($answer === false || $status === 0) {
            throw new PartnerException("the partner's control plane did not answer $method $path: " . trim($this->log()));
        }
        if ($status >= 400) {
            $reason = json_decode($answer, true)['error'] ?? trim($answer);
            throw new PartnerException("$method $path: $reason");
        }
        return $answer;
    }

    /** @param list<array<string, mixed>> $calls */
    private static function describe(array $calls): string
    {
        if ($calls === []) return 'none';
        return implode('; ', array_map(static fn (array $c): string => sprintf('%s by %s: %s%s', $c['function'],
            $c['user'] !== '' ? $c['user'] : '(gateway)', $c['result'], isset($c['tid']) ? " (TID {$c['tid']})" : ''), $calls));
    }
}
