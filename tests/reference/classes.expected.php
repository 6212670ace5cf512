<?php

/*
 * The tolvex extension's constants, functions and classes, for IDEs and static
 * analysers (PhpStorm, Psalm, PHPStan). The extension itself declares all of
 * this: never include this file.
 *
 * Generated from the extension's stubs by scripts/gen-ide-stub.php (make ide-stub).
 */

namespace Sample {
    /**
     * A connection to somewhere.
     *
     * Opened by the constructor, closed when dropped.
     */
    final class Connection implements \Countable
    {
        /**
         * The default port.
         */
        public const PORT = 3300;

        /**
         * The host it talks to.
         */
        public readonly string $host;

        /**
         * Opens the connection.
         *
         * @param array $login The login.
         * @throws Sample\Failure when the open fails.
         */
        public function __construct(#[\SensitiveParameter] array $login)
        {
        }

        /**
         * Calls a function.
         *
         * @param string $name The function's name.
         * @param array<string, mixed> $args
         * @param int $timeout Seconds to wait.
         * @return array<string, mixed> The exports.
         */
        public function call(string $name, array $args = [], int $timeout = 60) : array
        {
        }

        /**
         * Whether a pool holds one.
         */
        public static function pooled(string $key) : bool
        {
        }

        public function count() : int
        {
        }
    }

    class Failure extends \Exception
    {
        protected string $key = "";
    }
}

namespace {
    /**
     * A plain function beside the classes.
     *
     * @param resource $x A resource.
     * @return bool TRUE.
     */
    function sample_plain(mixed $x, mixed ...$y) : bool
    {
    }

    /**
     * What the sample returns when all went well.
     *
     * @var int
     */
    const SAMPLE_OK = 0;
}
