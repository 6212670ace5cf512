<?php
// Without composer: the kit's own autoloader (with composer, vendor/autoload.php).
require __DIR__ . '/../autoload.php';
