#!/usr/bin/env bash
# Runs PHP scripts on threads of one thread-safe PHP at once (php-threads, built
# here when needed), then compares each script's output with <script>.expect next
# to it. Prints "ok <script>" or "FAILED <script>" for each; exits 1 when any
# failed, 2 when the harness could not be built or run at all.
#
# usage: run.sh [-r N] [-d name=value]... PHP_PREFIX MODULE_SO [SCRIPT...]
#   PHP_PREFIX  a ZTS PHP with the embed library (scripts/build-php.sh ... --zts)
#   MODULE_SO   extension loaded into every thread ("" or - for none)
#   SCRIPT      default: every *.php beside this file; all run together
#   -r N        run each script N times at once (each copy on its own thread)
#   -d          more ini settings for the harness
#
# In an expectation, {dir} stands for the script's directory, so that paths in
# error texts do not depend on where the checkout is. A script also fails when
# the debug PHP reports a leaked request allocation for it.
#
# environment: THREADS_TIMEOUT (seconds, default 120), THREADS_BUILD_DIR (where
# php-threads is built, default /var/cache/tolvex/php-threads/<prefix's name>).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

repeat=1
ini=()
while [ $# -gt 0 ]; do
  case $1 in
    -r) repeat=$2; shift 2 ;;
    -r*) repeat=${1#-r}; shift ;;
    -d) ini+=(-d "$2"); shift 2 ;;
    -d*) ini+=(-d "${1#-d}"); shift ;;
    --) shift; break ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || { sed -n '7,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
prefix=$1
module=$2
shift 2

scripts=()
if [ $# -eq 0 ]; then
  for s in "$here"/*.php; do [ -f "$s" ] && scripts+=("$s"); done
else
  for s in "$@"; do
    # Absolute paths: the leak reports name scripts by the path they were given.
    if [ -f "$s" ]; then s=$(cd "$(dirname "$s")" && pwd)/$(basename "$s"); fi
    scripts+=("$s")
  done
fi
if [ ${#scripts[@]} -eq 0 ]; then
  # Nothing to run is not a failure: the thread tests come with the module.
  echo "run.sh: no thread scripts in $here" >&2
  exit 0
fi

bin=$(bash "$here/build.sh" "$prefix" ${THREADS_BUILD_DIR:+"$THREADS_BUILD_DIR"}) || exit 2

if [ -n "$module" ] && [ "$module" != - ]; then
  [ -f "$module" ] || { echo "run.sh: no module $module" >&2; exit 2; }
  ini=(-d "extension=$(cd "$(dirname "$module")" && pwd)/$(basename "$module")" "${ini[@]}")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
limit=${THREADS_TIMEOUT:-120}
timeout -k 5 $((limit + 30)) "$bin" "${ini[@]}" -r "$repeat" -t "$limit" -o "$work" -- "${scripts[@]}" \
  > "$work/stdout" 2> "$work/stderr"
rc=$?
# 0: all exited 0; 1: some script exited non-zero (its output says why, and the
# expectation decides); anything else: the harness itself failed.
harness_ok=1
if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; then
  harness_ok=0
  echo "run.sh: php-threads exited with $rc" >&2
  cat "$work/stdout" "$work/stderr" >&2
fi

failed=0
for s in "${scripts[@]}"; do
  base=$(basename "$s")
  dir=$(dirname "$s")
  expect=${s%.php}.expect
  [ "$expect" = "$s" ] && expect=$s.expect
  [ -f "$s.expect" ] && expect=$s.expect
  why=""
  if [ ! -f "$expect" ]; then
    why="no expectation $(basename "$expect")"
  elif [ "$harness_ok" -eq 0 ]; then
    why="the harness failed"
  elif grep -qF "script=$s" "$work/stderr"; then
    why="leaked request memory"
  else
    for k in $(seq 1 "$repeat"); do
      if [ "$repeat" -gt 1 ]; then out=$work/$base.$k.out; else out=$work/$base.out; fi
      if [ ! -f "$out" ]; then
        why="no output"
        break
      fi
      # {dir} in the expectation stands for the script's directory.
      sed "s|{dir}|$dir|g" "$expect" > "$work/expected"
      if ! diff -u "$work/expected" "$out" > "$work/diff"; then
        why="output differs"
        [ "$repeat" -eq 1 ] || why="output differs (copy $k of $repeat)"
        break
      fi
    done
  fi
  if [ -z "$why" ]; then
    echo "ok $base"
  else
    failed=$((failed + 1))
    echo "FAILED $base: $why"
    [ -f "$work/diff" ] && [ "${why#output differs}" != "$why" ] && sed 's/^/    /' "$work/diff"
    # What the harness and the debug PHP said about this script.
    grep -F -e "script=$s" -e "php-threads: $s" "$work/stderr" | sed 's/^/    /'
  fi
  rm -f "$work/diff"
done

# Leaks not tied to any one script (module shutdown, say) still fail the run.
grep -F 'Freeing 0x' "$work/stderr" | grep -vF "$(printf 'script=%s\n' "${scripts[@]}")" > "$work/untied"
if [ -s "$work/untied" ]; then
  echo "FAILED (leaks outside the scripts)"
  sed 's/^/    /' "$work/untied"
  failed=$((failed + 1))
fi
[ "$harness_ok" -eq 1 ] || exit 2
[ "$failed" -eq 0 ]
