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
# shellcheck source=marked-table.sh
source "$here/scripts/lib/marked-table.sh"
[ -x "$tool" ] || { echo "$label: no $tool (build the native part first)"; echo "$label: 0 passed, 1 failed"; exit 1; }
grep -q "^<!-- $marker -->\$" "$doc" && grep -q "^<!-- end $marker -->\$" "$doc" ||
  { echo "$label: docs/reference.md has no <!-- $marker --> region"; echo "$label: 0 passed, 1 failed"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" > "$work/table"
splice_table "$doc" "<!-- $marker -->" "<!-- end $marker -->" "$work/table" "$work/reference.md"
[ "$check" = --check ] && check=1 || check=0
settle_table "$label" "$doc" "$work/reference.md" "$check" "docs/reference.md's table is not $whose; run make $marker"
