<?php

/** @generate-function-entries */

/** @return resource|false */
function tolvex_open(mixed $login) {}

function tolvex_error(mixed ...$ignored): string {}

function tolvex_close(mixed $connection): bool {}

function tolvex_set_code_page(mixed $connection, mixed $code_page): bool {}

function tolvex_attributes(mixed $connection): array|false {}

function tolvex_set_trace(mixed $connection, mixed $on): void {}

function tolvex_get_ticket(mixed $connection): string|false {}
