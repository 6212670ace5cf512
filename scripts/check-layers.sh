#!/usr/bin/env bash
# Fails on an include that crosses an arrow the design does not draw, in either
# form ("dir/file.h" or <dir/file.h>), on an include of our own that is not
# written as "dir/file.h" from the root, and on a source in a directory that has
# no arrows here (a new directory is added to the table below first).
# Prints one line per fault, then "layers: N passed, N failed" (one check).
#
# usage: check-layers.sh [ROOT]
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root" || exit 1

# What each directory may include besides itself. The field types' table in
# types/ sits below everything but the API, which includes nothing of ours. C++ tests beside the code
# may include what their directory may.
allowed() {
  case "$1" in
    types) echo "" ;;
    rfc) echo "" ;;
    wire) echo "types" ;;
    rfclib) echo "rfc wire types" ;;
    cal) echo "rfc types" ;;
    sal) echo "rfc cal types" ;;
    module) echo "rfc cal types" ;;
    client) echo "module cal rfc types" ;;
    server) echo "module cal sal rfc types" ;;
    objects) echo "module cal sal rfc types" ;;
    partner) echo "wire types" ;;
    supervisor) echo "" ;;
    bench) echo "rfc" ;;
    tests) echo "types" ;;
    *) echo "-" ;;
  esac
}
ours=" types rfc wire rfclib cal sal module client server objects partner supervisor bench tests "
# Headers of the PHP build that sources of the module include by name.
external_ok() {
  case "$1" in
    php.h | config.h | ext/* | main/* | Zend/* | TSRM/* | sapi/*) return 0 ;;
    tolvex_arginfo.h) [ "$dir" = module ] && return 0 ;;  # the module's functions, registered by the module
  esac
  return 1
}

faults=0
fault() { echo "layers: $1"; faults=$((faults + 1)); }

while IFS= read -r file; do
  dir=${file%%/*}
  [ "$dir" = "$file" ] && dir=.
  may=$(allowed "$dir")
  # The generated arginfo header at the root belongs to the module.
  [ "$file" = tolvex_arginfo.h ] && continue
  if [ "$may" = "-" ]; then
    fault "$file: $dir/ has no arrows in scripts/check-layers.sh"
    continue
  fi
  while IFS= read -r line; do
    n=${line%%:*}
    if [[ "$line" =~ \<([^\>]+)\> ]]; then
      # A system or PHP header, unless it names one of our directories.
      inc=${BASH_REMATCH[1]}
      top=${inc%%/*}
      [[ "$inc" == */* ]] && [[ "$ours" == *" $top "* ]] || continue
      fault_angle=1
    else
      inc=$(echo "$line" | sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/')
      top=${inc%%/*}
      fault_angle=0
    fi
    if [ "$fault_angle" -eq 1 ]; then
      [ "$top" = "$dir" ] || [[ " $may " == *" $top "* ]] ||
        fault "$file:$n: $dir/ may not include <$inc> (its arrows allow: ${may:-nothing of ours})"
      [ "$top" = "$dir" ] || [[ " $may " == *" $top "* ]] ||
        continue
      fault "$file:$n: <$inc> is ours: write it as \"$inc\""
      continue
    fi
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
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$file")
done < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' 2>/dev/null | grep -v '^build/')

if [ "$faults" -eq 0 ]; then
  echo "layers: 1 passed, 0 failed"
else
  echo "layers: 0 passed, 1 failed ($faults includes cross an arrow)"
  exit 1
fi
