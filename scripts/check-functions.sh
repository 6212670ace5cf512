#!/usr/bin/env bash
# Holds every C and C++ function outside the tests to at most 60 lines, from
# its first line to its closing brace, as universal-ctags finds them (member
# functions defined in a class, out of line or in a header included; a lambda
# counts in the function it stands in, and on its own). Sources under a tests/
# directory are left out. The files of scripts/long-functions.txt may still
# hold longer ones: each long function there is listed as allowed, and an
# entry that allows nothing any more is named, so that it can go.
#
# The sources are those git tracks under the root, and those it does not
# ignore; outside a git checkout, every source below it but build*/.
# Prints one line per function over the limit, then
# "functions: N passed, N failed" (one check). It fails when it read no
# function at all.
#
# usage: check-functions.sh [--root DIR] [--allow FILE]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
allow=$here/long-functions.txt
while [ $# -gt 0 ]; do
  case $1 in
    --root) root=$(cd "$2" && pwd); shift 2 ;;
    --allow) allow=$2; shift 2 ;;
    *) echo "usage: check-functions.sh [--root DIR] [--allow FILE]"; exit 2 ;;
  esac
done
MAX=60
command -v ctags > /dev/null && ctags --version 2> /dev/null | grep -q 'Universal Ctags' ||
  { echo "functions: universal-ctags is not installed (scripts/install-deps.sh)"; echo "functions: 0 passed, 1 failed"; exit 1; }

sources() {
  if git -C "$root" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    git -C "$root" ls-files --cached --others --exclude-standard -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp'
  else
    (cd "$root" && find . \( -name 'build*' -o -name '.*' ! -name . \) -prune -o -type f \
      \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print | sed 's|^\./||')
  fi | grep -vE '(^|/)tests/' | sort -u
}

patterns=()
if [ -f "$allow" ]; then
  while read -r pattern _; do
    [ -n "$pattern" ] && [[ "$pattern" != "#"* ]] && patterns+=("$pattern")
  done < "$allow"
fi
allowed_by() {  # FILE: the allow-list's pattern that names it, if any
  local p
  for p in "${patterns[@]}"; do
    # shellcheck disable=SC2053
    [[ "$1" == $p ]] && { echo "$p"; return 0; }
  done
  return 1
}

list=$(mktemp)
trap 'rm -f "$list"' EXIT
sources > "$list"
# One line a function, in the files' order: its file, first and last line, and name.
functions=$(cd "$root" && ctags --languages=C,C++ --kinds-C=f --kinds-C++=f --fields=+ne -x \
  --_xformat='%{input}	%{line}	%{end}	%{name}' -L "$list" 2> /dev/null | sort -t$'\t' -k1,1 -k2,2n)
total=$(grep -c . <<< "$functions")
faults=0
allowed=0
declare -A used
while IFS=$'\t' read -r file first last name; do
  [ -n "${file:-}" ] || continue
  if ! [[ "$last" =~ ^[0-9]+$ ]]; then
    echo "functions: $file:$first $name: ctags found no end of it"
    faults=$((faults + 1))
    continue
  fi
  [[ "$name" == __anon* ]] && name="a lambda"
  lines=$((last - first + 1))
  [ "$lines" -gt "$MAX" ] || continue
  if pattern=$(allowed_by "$file"); then
    echo "functions: $file:$first $name is $lines lines (allowed for now by $pattern)"
    allowed=$((allowed + 1))
    used[$pattern]=1
  else
    echo "functions: $file:$first $name is $lines lines, more than $MAX"
    faults=$((faults + 1))
  fi
done <<< "$functions"
for p in "${patterns[@]}"; do
  [ -n "${used[$p]:-}" ] || echo "functions: $(basename "$allow") allows $p, which holds no function over $MAX lines any more"
done

summary="$total functions in $(grep -c . "$list") files, $allowed over $MAX lines allowed for now"
if [ "$total" -eq 0 ]; then
  echo "functions: no function read under $root"
  echo "functions: 0 passed, 1 failed"
  exit 1
elif [ "$faults" -eq 0 ]; then
  echo "functions: 1 passed, 0 failed ($summary)"
else
  echo "functions: 0 passed, 1 failed ($faults faults; $summary)"
  exit 1
fi
