#!/usr/bin/env bash
# Runs every test: the layering checks and the functions' lengths, the C++
# tests of the protocol, rfclib, the layer and rfc-partner, then the
# .phpt suite against rfc-partner instances started here, then (when a
# thread-safe PHP with the embed library is at hand) the thread tests.
# Ends with one line "N passed, N failed".
#
# usage: run-tests.sh NATIVE_BUILD_DIR MODULE_SO [PHP_BINARY]
# environment: TOLVEX_SKIP_NATIVE=1 leaves out the layering checks and the C++
# tests (CI runs them once, and the PHP parts once for each PHP).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
native=$(cd "$1" && pwd)
module=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
php_bin=${3:-${TEST_PHP_EXECUTABLE:-$(command -v php)}}
# shellcheck source=lib/partner.sh
source "$here/scripts/lib/partner.sh"
# shellcheck source=lib/postgres.sh
source "$here/scripts/lib/postgres.sh"

passed=0
failed=0
count() { passed=$((passed + $1)); failed=$((failed + $2)); }
# count_summary LABEL OUTPUT: counts the last "LABEL: N passed, N failed" line
# of a check's output; a check that printed none counts as one failure (and
# returns 1).
count_summary() {
  local line
  line=$(grep -E "^$1: [0-9]+ passed, [0-9]+ failed" <<< "$2" | tail -n 1)
  if [ -z "$line" ]; then
    count 0 1
    return 1
  fi
  line=${line#"$1: "}
  count "${line%% *}" "$(cut -d' ' -f3 <<< "$line")"
}

# --- the layers' arrows (layers.txt): what the compiler read and what links, and the
# layers above cal kept off its records' fields ----------------------------------------
# Each check first proves on its fixture that it catches what it claims.
if [ "${TOLVEX_SKIP_NATIVE:-0}" != 1 ]; then
  php_build=$(dirname "$(dirname "$module")")
  for fixture in layers links functions records; do
    out=$(bash "$here/scripts/fixtures/$fixture.sh" 2>&1)
    echo "$out"
    count_summary "$fixture fixture" "$out"
  done
  one_check() {
    out=$(bash "$@" 2>&1)
    echo "$out"
    if echo "$out" | tail -n 1 | grep -q '1 passed'; then count 1 0; else count 0 1; fi
  }
  one_check "$here/scripts/check-layers.sh" "$native" "$php_build"
  one_check "$here/scripts/check-links.sh" "$native" "$php_build"
  one_check "$here/scripts/check-records.sh" "$php_build"
  one_check "$here/scripts/gen-layout.sh" --check
  # No function outside the tests over 60 lines, but in the files others are splitting.
  one_check "$here/scripts/check-functions.sh"
fi

# --- the reference and the arginfo header follow the stub ---------------------------------
if [ "${TOLVEX_SKIP_NATIVE:-0}" != 1 ]; then
  out=$(bash "$here/scripts/check-reference.sh")
  echo "$out"
  if echo "$out" | tail -n 1 | grep -q '1 passed'; then count 1 0; else count 0 1; fi
fi

# --- the reference's table of login keys is rfclib's own ----------------------------
if [ "${TOLVEX_SKIP_NATIVE:-0}" != 1 ]; then
  out=$(bash "$here/scripts/gen-login-keys.sh" "$native" --check)
  echo "$out"
  if echo "$out" | tail -n 1 | grep -q '1 passed'; then count 1 0; else count 0 1; fi
fi

# --- the reference's table of exceptions and keys is the failure table's -------------
if [ "${TOLVEX_SKIP_NATIVE:-0}" != 1 ]; then
  out=$(bash "$here/scripts/gen-failure-kinds.sh" "$native" --check)
  echo "$out"
  if echo "$out" | tail -n 1 | grep -q '1 passed'; then count 1 0; else count 0 1; fi
fi

# --- one release everywhere: VERSION, the module, CMake, composer.json, the tag --------
if [ "${TOLVEX_SKIP_NATIVE:-0}" != 1 ]; then
  out=$(bash "$here/scripts/check-version.sh" "$native" "$module" "$php_bin")
  echo "$out"
  if echo "$out" | tail -n 1 | grep -q '1 passed'; then count 1 0; else count 0 1; fi
fi

# --- docs/partner.md's flags table is what the partner prints -----------------------
if [ "${TOLVEX_SKIP_NATIVE:-0}" != 1 ]; then
  out=$(bash "$here/scripts/partner-flags.sh" --check "$native/partner/rfc-partner" "$here/docs/partner.md")
  echo "$out"
  if echo "$out" | tail -n 1 | grep -q '1 passed'; then count 1 0; else count 0 1; fi
fi

# --- C++ tests -------------------------------------------------------------------
native_tests=(types/types_tests wire/wire_tests rfclib/rfclib_tests cal/cal_tests sal/sal_tests partner/partner_tests)
[ "${TOLVEX_SKIP_NATIVE:-0}" = 1 ] && native_tests=()
for t in "${native_tests[@]}"; do
  bin="$native/$t"
  [ -x "$bin" ] || continue
  log=$(mktemp)
  "$bin" --gtest_brief=1 > "$log" 2>&1
  rc=$?
  p=$(grep -Eo '^\[  PASSED  \] [0-9]+' "$log" | grep -Eo '[0-9]+$' || echo 0)
  f=$(grep -Eo '^\[  FAILED  \] [0-9]+ test' "$log" | grep -Eo '[0-9]+' || echo 0)
  [ -n "$p" ] || p=0
  [ -n "$f" ] || f=0
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  echo "$(basename "$t"): $p passed, $f failed"
  [ "$f" -ne 0 ] && cat "$log"
  count "$p" "$f"
  rm -f "$log"
done

# --- the module's own symbols ------------------------------------------------------
# PHP looks up get_module; anything else the module exported could clash with
# another extension's or a library's symbols in the same process.
# A symbol of ours left undefined is a source that config.m4 does not name: PHP
# binds lazily, so it would only fail when first called.
exports=$(nm -D --defined-only "$module" | awk '{ print $NF }' | grep -vx get_module)
unresolved=$(nm -D --undefined-only "$module" | awk '{ print $NF }' |
  grep -E '^(Rfc|It)[A-Z]|^__(cal|sal)_|^_ZN?K?[0-9]+(__cal_|__sal_|cal_|sal_|tolvex|rfclib|wire)' || true)
if [ -z "$exports" ] && [ -z "$unresolved" ] && nm -D --defined-only "$module" | grep -q ' T get_module$'; then
  echo "exports: 1 passed, 0 failed"
  count 1 0
else
  echo "exports: 0 passed, 1 failed: $(basename "$module") exports more than get_module or lacks symbols of its own:"
  printf '%s\n' $exports $unresolved | head -n 20 | sed 's/^/    /'
  count 0 1
fi

# --- contrib/: the service unit and the container build file --------------------
out=$(bash "$here/scripts/check-contrib.sh" "$native/partner/rfc-partner" "$php_bin" "$module" 2>&1)
echo "$out" | grep -v '^contrib: '
grep -E '^contrib: [0-9]+ passed, [0-9]+ failed' <<< "$out" | tail -n 1
count_summary contrib "$out"

# --- contrib/Containerfile built for real, its image answering a call ----------------
if [ "${TOLVEX_SKIP_NATIVE:-0}" != 1 ]; then
  out=$(bash "$here/scripts/check-container.sh" "$native/partner/rfc-partner" "$module" "$php_bin" 2>&1)
  echo "$out" | grep -v '^container: '
  grep -E '^container: [0-9]+ passed, [0-9]+ failed' <<< "$out" | tail -n 1
  count_summary container "$out"
fi

# --- .phpt suite ------------------------------------------------------------------
setup_partner_work "$native/partner/rfc-partner"
trap 'stop_partners; stop_postgres; rm -rf "$PARTNER_WORK"' EXIT
# The server programs' TID store is tested against a PostgreSQL of our own.
if ! start_postgres; then
  echo "postgresql: 0 passed, 1 failed: the cluster for the TID store tests did not start"
  count 0 1
fi
start_partner main || exit 1
# One partner per system profile, for the release- and Unicode-dependent paths.
for profile in r31i:31I r40b:40B r45b:45B r46c:46C unicode:unicode noinfo:noinfo; do
  start_partner "${profile%%:*}" --profile "${profile#*:}" || exit 1
done

export TEST_PHP_EXECUTABLE="$php_bin" TOLVEX_MODULE="$module" HOSTILE_PEER="$native/rfclib/hostile-peer"
export NO_INTERACTION=1 REPORT_EXIT_STATUS=1
# The runner that comes with the PHP under test: Debian's layout keeps it in
# lib/php/<api>/build/ beside the binary's prefix.
runner=$(ls "$(dirname "$(readlink -f "$php_bin")")"/../lib/php/*/build/run-tests.php 2> /dev/null | head -n 1)
[ -n "$runner" ] || runner=$(ls /usr/lib/php/*/build/run-tests.php 2> /dev/null | head -n 1)
[ -n "$runner" ] || { echo "no run-tests.php for $php_bin"; echo "$passed passed, $((failed + 1)) failed"; exit 1; }
log="$PARTNER_WORK/phpt.log"
"$php_bin" -n "$runner" -q -n -d "extension=$module" -p "$php_bin" --show-diff -j"${TEST_JOBS:-4}" \
  "$here/tests" > "$log" 2>&1
p=$(grep -E '^Tests passed' "$log" | grep -Eo ': +[0-9]+' | grep -Eo '[0-9]+' || echo 0)
f=$(grep -E '^Tests failed' "$log" | grep -Eo ': +[0-9]+' | grep -Eo '[0-9]+' || echo 0)
s=$(grep -E '^Tests skipped' "$log" | grep -Eo ': +[0-9]+' | grep -Eo '[0-9]+' || echo 0)
[ -n "$p" ] || p=0
[ -n "$f" ] || f=0
[ -n "$s" ] || s=0
if [ "$p" -eq 0 ] && [ "$f" -eq 0 ]; then f=1; fi
echo "phpt ($($php_bin -r 'echo PHP_VERSION, PHP_ZTS ? " ZTS" : "", PHP_DEBUG ? " debug" : "";')): $p passed, $f failed, $s skipped"
# A skipped test says why (a driver or a service this PHP or machine lacks).
grep -E '^SKIP ' "$log" | sed 's/^/    /'
if [ "$f" -ne 0 ] || grep -q -E '^(FAIL|LEAK|BORK)' "$log"; then
  grep -E -A40 '^(FAIL|LEAK|BORK)|^=+\nFAILED' "$log" | head -n 300
  [ "$f" -eq 0 ] && f=1
fi
count "$p" "$f"

# --- the control plane's status page in a headless Chromium (once, with the native tests) ---
if [ "${TOLVEX_SKIP_NATIVE:-0}" != 1 ]; then
  out=$(bash "$here/scripts/check-status-page.sh" "$native/partner/rfc-partner" "$php_bin" "$module" \
    "$here/build/artefacts" 2>&1)
  echo "$out"
  count_summary "status page" "$out"
fi

# --- the PHPUnit kit (testing/): its example suite, failing and interrupted runs --------
out=$(bash "$here/scripts/check-testing-kit.sh" "$php_bin" "$module" "$native/partner/rfc-partner" 2>&1)
echo "$out"
count_summary "testing kit" "$out"

# --- thread tests (thread-safe PHP with the embed library only) -----------------------
if [ -n "${TOLVEX_THREADS_PHP_PREFIX:-}" ] && [ -x "$here/tests/threads/run.sh" ]; then
  out=$(bash "$here/tests/threads/run.sh" -r 3 "$TOLVEX_THREADS_PHP_PREFIX" "$module" 2>&1)
  rc=$?
  echo "$out" | tail -n 20
  p=$(echo "$out" | grep -c '^ok ')
  f=$(echo "$out" | grep -c '^FAILED ')
  [ "$rc" -ne 0 ] && [ "$f" -eq 0 ] && f=1
  echo "threads: $p passed, $f failed"
  count "$p" "$f"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
