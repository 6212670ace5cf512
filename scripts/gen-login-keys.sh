#!/usr/bin/env bash
# Writes docs/reference.md's table of login keys from rfclib's table of keys
# (printed by the native build's login-keys-doc), between the lines
#   <!-- login-keys -->  and  <!-- end login-keys -->
#
# usage: gen-login-keys.sh NATIVE_BUILD_DIR [--check]
#   --check  writes nothing; prints "login keys: 1 passed, 0 failed" when the
#            reference holds the table the library has, else what differs and
#            "login keys: 0 passed, 1 failed".
exec bash "$(dirname "$0")/lib/gen-table.sh" "login keys" login-keys "$1/rfclib/login-keys-doc" "rfclib's" "${2:-}"
