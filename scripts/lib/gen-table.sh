#!/usr/bin/env bash
# Writes a table of docs/reference.md that a tool of the native build prints
# from the code's own table, between the lines
#   <!-- MARKER -->  and  <!-- end MARKER -->
#
# usage: gen-table.sh LABEL MARKER TOOL WHOSE [--check]
#   --check  writes nothing; prints "LABEL: 1 passed, 0 failed" when the
#            reference holds the table the tool prints, else what differs and
#            "LABEL: 0 passed, 1 failed"; run make MARKER to write it.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
label=$1 marker=$2 tool=$3 whose=$4 check=${5:-}
doc="$here/docs/reference.md"
[ -x "$tool" ] || { echo "$label: no $tool (build the native part first)"; echo "$label: 0 passed, 1 failed"; exit 1; }
grep -q "^<!-- $marker -->\$" "$doc" && grep -q "^<!-- end $marker -->\$" "$doc" ||
  { echo "$label: docs/reference.md has no <!-- $marker --> region"; echo "$label: 0 passed, 1 failed"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" > "$work/table"
awk -v table="$work/table" -v start="<!-- $marker -->" -v end="<!-- end $marker -->" '
  $0 == start { print; while ((getline line < table) > 0) print line; skip = 1; next }
  $0 == end { skip = 0 }
  !skip { print }
' "$doc" > "$work/reference.md"

if [ "$check" = --check ]; then
  if diff -u "$doc" "$work/reference.md" > "$work/diff"; then
    echo "$label: 1 passed, 0 failed"
  else
    echo "$label: docs/reference.md's table is not $whose; run make $marker"
    cat "$work/diff"
    echo "$label: 0 passed, 1 failed"
    exit 1
  fi
else
  cp "$work/reference.md" "$doc"
fi
