#!/usr/bin/env bash
# Writes docs/reference.md's table of login keys from rfclib's table of keys
# (printed by the native build's login-keys-doc), between the lines
#   <!-- login-keys -->  and  <!-- end login-keys -->
#
# usage: gen-login-keys.sh NATIVE_BUILD_DIR [--check]
#   --check  writes nothing; prints "login keys: 1 passed, 0 failed" when the
#            reference holds the table the library has, else what differs and
#            "login keys: 0 passed, 1 failed".
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tool="$1/rfclib/login-keys-doc"
check=${2:-}
doc="$here/docs/reference.md"
[ -x "$tool" ] || { echo "login keys: no $tool (build the native part first)"; echo "login keys: 0 passed, 1 failed"; exit 1; }
grep -q '^<!-- login-keys -->$' "$doc" && grep -q '^<!-- end login-keys -->$' "$doc" ||
  { echo "login keys: docs/reference.md has no <!-- login-keys --> region"; echo "login keys: 0 passed, 1 failed"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" > "$work/table"
awk -v table="$work/table" '
  /^<!-- login-keys -->$/ { print; while ((getline line < table) > 0) print line; skip = 1; next }
  /^<!-- end login-keys -->$/ { skip = 0 }
  !skip { print }
' "$doc" > "$work/reference.md"

if [ "$check" = --check ]; then
  if diff -u "$doc" "$work/reference.md" > "$work/diff"; then
    echo "login keys: 1 passed, 0 failed"
  else
    echo "login keys: docs/reference.md's table is not rfclib's; run make login-keys"
    cat "$work/diff"
    echo "login keys: 0 passed, 1 failed"
    exit 1
  fi
else
  cp "$work/reference.md" "$doc"
fi
