#!/usr/bin/env bash
# Holds the layers above cal to cal's functions: they never read or write a
# field of cal's records (cal_fce, cal_iface, cal_item). cal/cal.h declares
# the records whole for cal itself and, with TOLVEX_CAL_OPAQUE defined, by
# name alone; every source of a layer whose arrows name cal/ is compiled here
# so (syntax only), and the compiler points at each field that it reads.
# sal/, the layer's server half, is held to the same: it builds its lists and
# takes its tables through cal's functions.
# A source that defines or undefines the macro itself is a fault too.
# Prints one line per fault, then "records: N passed, N failed" (one check).
#
# usage: check-records.sh [--root DIR] [PHP_BUILD_DIR]
#   PHP_BUILD_DIR: the module's phpize build, for PHP's includes and config.h.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --root ]; then root=$(cd "$2" && pwd); shift 2; fi
build=${1:-}
# shellcheck source=lib/layers.sh
source "$(dirname "$0")/lib/layers.sh"
# shellcheck source=lib/builds.sh
source "$(dirname "$0")/lib/builds.sh"

faults=0
fault() { echo "records: $1"; faults=$((faults + 1)); }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
finish() {
  if [ "$faults" -eq 0 ]; then
    echo "records: 1 passed, 0 failed ($1 sources above cal)"
  else
    echo "records: 0 passed, 1 failed ($faults faults)"
    exit 1
  fi
}
layers_load "$root/layers.txt" > "$tmp/err" || { cat "$tmp/err"; faults=1; finish 0; }

# The layers above cal: every top row whose arrows name cal/.
above=()
for layer in "${!LAYER_ARROWS[@]}"; do
  [[ " ${LAYER_ARROWS[$layer]} " == *" cal/ "* ]] || continue
  above+=("$layer")
done
tree_sources "$root" | while IFS= read -r f; do
  [[ "$f" == *.cpp || "$f" == *.cc ]] || continue
  [[ "$f" == */tests/* ]] && continue  # a layer's tests test it from inside
  for layer in "${above[@]}"; do [[ "$f" == "$layer"* ]] && echo "$f"; done
done > "$tmp/sources"
count=$(wc -l < "$tmp/sources")
[ "$count" -gt 0 ] || { fault "no source of a layer above cal found under $root"; finish 0; }

flags=(-std=c++17 -fsyntax-only -DTOLVEX_CAL_OPAQUE -I "$root")
if [ -n "$build" ]; then
  [ -f "$build/Makefile" ] || { fault "$build is no phpize build (no Makefile): build the module first"; finish 0; }
  read -ra php_includes <<< "$(sed -n 's/^INCLUDES = //p' "$build/Makefile")"
  flags+=(-I "$build" "${php_includes[@]}" -DHAVE_CONFIG_H -DZEND_ENABLE_STATIC_TSRMLS_CACHE=1)
fi

# A source that sets the macro itself could see the fields.
while IFS= read -r f; do
  grep -nE '^[[:space:]]*#[[:space:]]*(define|undef)[[:space:]]+TOLVEX_CAL_OPAQUE' "$root/$f" |
    while IFS=: read -r line _; do echo "$f:$line: sets TOLVEX_CAL_OPAQUE itself"; done
done < "$tmp/sources" > "$tmp/macro"
while IFS= read -r line; do fault "$line"; done < "$tmp/macro"

# Each source's errors in a file of its own, compiled side by side.
export CXX=${CXX:-c++}
(cd "$root" && xargs -P "$(nproc 2> /dev/null || echo 2)" -I{} sh -c \
  'dir=$1 src=$2; shift 2; out=$dir/$(echo "$src" | tr / _).err
   "$CXX" "$@" "$src" 2> "$out" > /dev/null || echo "failed" >> "$out"' \
  sh "$tmp" {} "${flags[@]}" < "$tmp/sources")
while IFS= read -r f; do
  err=$tmp/$(echo "$f" | tr / _).err
  grep -qx failed "$err" || continue  # compiled: warnings are the build's to judge
  if grep -q 'incomplete type .*cal_\(fce\|iface\|item\)' "$err"; then
    grep -E "error: invalid use of incomplete type .*cal_(fce|iface|item)" "$err" |
      sed -E "s|^$root/||; s|^\\./||" | sed -E 's|^([^:]+:[0-9]+):[0-9]+: error: invalid use of incomplete type .*(cal_[a-z]+).*|\1: reads a field of \2|' |
      sort -u > "$tmp/fields"
    while IFS= read -r line; do fault "$line (through $f)"; done < "$tmp/fields"
  else
    fault "$f does not compile with cal's records by name alone:"
    sed 's/^/    /' "$err" | head -n 20
  fi
done < "$tmp/sources"
finish "$count"
