<?php
// The kit's classes without composer (a suite in a checkout, say): PSR-4 from
// src/, as composer's autoloader would find them.
spl_autoload_register(static function (string $class): void {
    $prefix = 'Tolvex\\Testing\\';
    if (strncmp($class, $prefix, strlen($prefix)) !== 0) return;
    $file = __DIR__ . '/src/' . str_replace('\\', '/', substr($class, strlen($prefix))) . '.php';
    if (is_file($file)) require $file;
});
