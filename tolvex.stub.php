<?php

/** @generate-function-entries */

/** @return resource|false */
function tolvex_open(mixed $login) {}

/** @return resource|false */
function tolvex_function_discover(mixed $connection, mixed $name, mixed $keep_blanks = UNKNOWN) {}

/** @return resource|false */
function tolvex_function_define(mixed $connection, mixed $name, mixed $definition, mixed $keep_blanks = UNKNOWN) {}

function tolvex_function_interface(mixed $function): array|false {}

function tolvex_function_debug_info(mixed $function, mixed $no_definition = UNKNOWN): ?bool {}

function tolvex_optional(mixed $function, mixed $name, mixed $flag): bool {}

function tolvex_import(mixed $function, mixed $name, mixed $value): bool {}

function tolvex_export(mixed $function, mixed $name): string|array|false {}

function tolvex_table_init(mixed $function, mixed $name): bool {}

function tolvex_table_append(mixed $function, mixed $name, mixed $row): bool {}

function tolvex_table_insert(mixed $function, mixed $name, mixed $row, mixed $number): bool {}

function tolvex_table_modify(mixed $function, mixed $name, mixed $row, mixed $number): bool {}

function tolvex_table_remove(mixed $function, mixed $name, mixed $number): bool {}

function tolvex_table_read(mixed $function, mixed $name, mixed $number): array|false {}

function tolvex_table_rows(mixed $function, mixed $name): int|false {}

function tolvex_call_and_receive(mixed $function): int {}

function tolvex_error(mixed ...$ignored): string {}

function tolvex_function_free(mixed $function): bool {}

function tolvex_close(mixed $connection): bool {}

function tolvex_set_code_page(mixed $connection, mixed $code_page): bool {}

function tolvex_attributes(mixed $connection): array|false {}

/** @return resource|false */
function tolvex_server_accept(mixed $start_parameters) {}

function tolvex_server_import(mixed $function, mixed $name): string|array|false {}

function tolvex_server_export(mixed $function, mixed $name, mixed $value): bool {}

function tolvex_server_dispatch(mixed $connection, mixed $functions, mixed $wait_time = UNKNOWN): int {}

function tolvex_trfc_install(mixed $check_tid, mixed $commit, mixed $rollback, mixed $confirm, mixed $dispatcher): bool {}

/** @alias tolvex_server_dispatch */
function tolvex_trfc_dispatch(mixed $connection, mixed $functions, mixed $wait_time = UNKNOWN): int {}

function tolvex_trfc_call(mixed $function, mixed $tid): int {}

function tolvex_trfc_tid(mixed $connection): string|false {}

function tolvex_set_trace(mixed $connection, mixed $on): void {}

function tolvex_server_register_check(mixed $program_id, mixed $gateway_host, mixed $gateway_service): array|int {}

function tolvex_server_register_cancel(mixed $program_id, mixed $gateway_host, mixed $gateway_service): array|int {}

function tolvex_function_name(mixed $function): string|false {}

function tolvex_exception(mixed $function): string|false {}

function tolvex_allow_start_program(mixed $programs = UNKNOWN, mixed $ignored = UNKNOWN): bool {}

function tolvex_get_ticket(mixed $connection): string|false {}
