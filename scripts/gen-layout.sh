#!/usr/bin/env bash
# The README's Layout table is made from layers.txt, the one file of the
# layers' arrows. It stands between two marker lines:
#   <!-- layout: from layers.txt (make layout) -->
#   <!-- end of layout -->
#
# usage: gen-layout.sh [DOC]           writes the table into DOC (default README.md)
#        gen-layout.sh --check [DOC]   prints "layout: 1 passed, 0 failed", or what
#                                      differs and "layout: 0 passed, 1 failed"
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
check=0
if [ "${1:-}" = --check ]; then check=1; shift; fi
doc=${1:-$here/README.md}
begin='<!-- layout: from layers.txt (make layout) -->'
end='<!-- end of layout -->'
# shellcheck source=lib/layers.sh
source "$here/scripts/lib/layers.sh"
# shellcheck source=lib/marked-table.sh
source "$here/scripts/lib/marked-table.sh"

fail() {
  echo "layout: $*"
  [ "$check" = 1 ] && echo "layout: 0 passed, 1 failed"
  exit 1
}

# One arrow as the README says it.
say() {
  case "$1" in
    php) echo "PHP's headers" ;;
    handlers) echo "the handlers its function table names" ;;
    *) echo "\`$1\`" ;;
  esac
}
# The "may use" column.
arrows_text() {
  local may=$1 tok out="" also=""
  case "$may" in
    "—") echo "—"; return ;;
    nothing) echo "nothing of ours"; return ;;
    "+ provides "*) echo "what it defines is $(say "${may#+ provides }")'s"; return ;;
    "+"*) also="what its directory may, and "; may=${may#+} ;;
  esac
  for tok in $may; do out+="${out:+, }$(say "$tok")"; done
  echo "$also$out"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
layers_load "$here/layers.txt" > "$work/err" || fail "$(cat "$work/err")"
{
  echo "| path | what lives there | may use |"
  echo "|---|---|---|"
  for row in "${LAYER_ROWS[@]}"; do
    paths=${row%%|*}; rest=${row#*|}; may=${rest%%|*}; what=${rest#*|}
    shown=""
    IFS=',' read -ra list <<< "$paths"
    for p in "${list[@]}"; do p=$(_layers_trim "$p"); shown+="${shown:+, }\`$p\`"; done
    echo "| $shown | $what | $(arrows_text "$may") |"
  done
} > "$work/table"

[ "$(grep -cxF "$begin" "$doc")" = 1 ] && [ "$(grep -cxF "$end" "$doc")" = 1 ] ||
  fail "$doc needs the lines '$begin' and '$end', once each"
splice_table "$doc" "$begin" "$end" "$work/table" "$work/doc"
settle_table layout "$doc" "$work/doc" "$check" "$doc's Layout table is not what layers.txt gives; run make layout" ||
  exit 1
[ "$check" = 1 ] && exit 0
echo "wrote the Layout table of $doc"
