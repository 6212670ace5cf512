#!/usr/bin/env bash
# Writes docs/reference.md's table "Exceptions and keys" from the failure
# table (types/failures.h, printed by the native build's failure-kinds-doc),
# between the lines
#   <!-- failure-kinds -->  and  <!-- end failure-kinds -->
#
# usage: gen-failure-kinds.sh NATIVE_BUILD_DIR [--check]
#   --check  writes nothing; prints "failure kinds: 1 passed, 0 failed" when the
#            reference holds the table the code has, else what differs.
exec bash "$(dirname "$0")/lib/gen-table.sh" "failure kinds" failure-kinds "$1/types/failure-kinds-doc" \
  "the failure table's" "${2:-}"
