#!/usr/bin/env bash
# Fails on an include that crosses an arrow the design does not draw, and on
# an include of our own that is not written as "dir/file.h" from the root.
# Prints one line per fault, then "layers: N passed, N failed" (one check).
#
# usage: check-layers.sh [ROOT]
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root" || exit 1

# What each directory may include besides itself. C++ tests beside the code
# may include what their directory may.
allowed() {
  case "$1" in
    rfc) echo "" ;;
    wire) echo "" ;;
    rfclib) echo "rfc wire" ;;
    cal) echo "rfc" ;;
    sal) echo "rfc cal" ;;
    module) echo "rfc cal" ;;
    client) echo "module cal rfc" ;;
    server) echo "module cal sal rfc" ;;
    objects) echo "module cal sal rfc" ;;
    partner) echo "wire" ;;
    bench) echo "rfc" ;;
    tests) echo "" ;;
    *) echo "-" ;;
  esac
}
ours=" rfc wire rfclib cal sal module client server objects partner bench tests "
# Headers of the PHP build that sources of the module include by name.
external_ok() {
  case "$1" in
    php.h | config.h | tolvex_arginfo.h | ext/* | main/* | Zend/* | TSRM/* | sapi/*) return 0 ;;
  esac
  return 1
}

faults=0
fault() { echo "layers: $1"; faults=$((faults + 1)); }

while IFS= read -r file; do
  dir=${file%%/*}
  may=$(allowed "$dir")
  [ "$may" = "-" ] && continue
  while IFS= read -r line; do
    n=${line%%:*}
    inc=$(echo "$line" | sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/')
    top=${inc%%/*}
    if [ "$top" = "$inc" ] || [[ "$inc" == ../* ]] || [[ "$inc" == ./* ]] || [[ "$ours" != *" $top "* ]]; then
      external_ok "$inc" && { [ "$dir" = module ] || [ "$dir" = objects ]; } && continue
      [ "$dir" = tests ] && [[ "$inc" != ../* ]] && continue  # the PHP embed harness
      fault "$file:$n: \"$inc\" is not written as \"dir/file.h\" from the root"
      continue
    fi
    [ "$top" = "$dir" ] && continue
    [[ " $may " == *" $top "* ]] && continue
    # C++ tests may share the vectors in tests/.
    [[ "$file" == */tests/* ]] && [ "$top" = tests ] && continue
    # The fake library of the layer tests is rfclib's tables with recorded calls.
    [ "$file" = cal/tests/fake_rfc.cpp ] && [ "$top" = rfclib ] && continue
    fault "$file:$n: $dir/ may not include \"$inc\" (its arrows allow: ${may:-nothing of ours})"
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file")
done < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' 2>/dev/null | grep -v '^build/')

if [ "$faults" -eq 0 ]; then
  echo "layers: 1 passed, 0 failed"
else
  echo "layers: 0 passed, 1 failed ($faults includes cross an arrow)"
  exit 1
fi
