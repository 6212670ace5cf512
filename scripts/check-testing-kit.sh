#!/usr/bin/env bash
# Runs the PHPUnit kit (testing/): its example suite, then suites that fail
# and runs that are interrupted, each of which must leave no rfc-partner
# running. Ends with "testing kit: N passed, N failed".
#
# usage: check-testing-kit.sh PHP_BINARY MODULE_SO RFC_PARTNER_BINARY
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
php_bin=$1
module=$2
export TOLVEX_PARTNER=$3
passed=0
failed=0
ok() { echo "ok testing kit: $1"; passed=$((passed + 1)); }
bad() { echo "FAILED testing kit: $1"; [ -n "${2:-}" ] && sed 's/^/    /' <<< "$2" | tail -n 30; failed=$((failed + 1)); }

phpunit=$(command -v phpunit || true)
if [ -z "$phpunit" ]; then
  bad "phpunit is not installed (scripts/install-deps.sh installs Debian's)"
  echo "testing kit: $passed passed, $failed failed"
  exit 1
fi
# Debian's PHPUnit lives in /usr/share/php; a PHP built elsewhere looks there too.
phpunit_cmd=("$php_bin" -d include_path=.:/usr/share/php -d "extension=$module" "$phpunit"
  --do-not-cache-result --bootstrap "$here/testing/example/bootstrap.php")

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvex-kit.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The partners of a run are those whose command line names its own temporary directory.
partners_of() {
  local dir=$1 pid found=""
  for pid in $(pgrep -x rfc-partner 2> /dev/null); do
    tr '\0' ' ' 2> /dev/null < "/proc/$pid/cmdline" | grep -qF "$dir/" && found="$found $pid"
  done
  echo "$found"
}
gone_within() {  # DIR SECONDS: true when no partner of DIR is left by then
  local i
  for i in $(seq 1 $(($2 * 20))); do
    [ -z "$(partners_of "$1")" ] && return 0
    sleep 0.05
  done
  return 1
}

out=$(TMPDIR=$work "${phpunit_cmd[@]}" "$here/testing/example" 2>&1)
if [ $? -eq 0 ] && grep -q '^OK (' <<< "$out" && [ -z "$(partners_of "$work")" ]; then
  ok "the example suite passes and stops its partner ($(grep '^OK (' <<< "$out"))"
else
  bad "the example suite" "$out"
fi

# Suites made for the cases: one test fails, or the run is stopped from outside
# while its partners run (the marker says they started).
mkdir -p "$work/failing" "$work/endless"
cat > "$work/failing/FailingTest.php" << 'PHP'
<?php
final class FailingTest extends PHPUnit\Framework\TestCase
{
    public function testFails(): void
    {
        $partner = Tolvex\Testing\Partner::forSuite(['functions' => []]);
        $partner->assertCalled('Z_NEVER');
    }
}
PHP
cat > "$work/endless/EndlessTest.php" << 'PHP'
<?php
final class EndlessTest extends PHPUnit\Framework\TestCase
{
    public function testWaits(): void
    {
        Tolvex\Testing\Partner::forSuite();
        Tolvex\Testing\Partner::start();  // a second one: neither may keep the other alive
        touch(getenv('KIT_MARKER'));
        sleep(60);
        $this->assertTrue(true);
    }
}
PHP
tmp="$work/t-failing"
mkdir -p "$tmp"
out=$(TMPDIR=$tmp "${phpunit_cmd[@]}" "$work/failing" 2>&1)
rc=$?
if [ "$rc" -ne 0 ] && grep -q 'Z_NEVER was called; the calls that arrived: none' <<< "$out" && gone_within "$tmp" 5; then
  ok "a failing test fails with the calls that arrived, and its partner stops"
else
  bad "a failing test (exit $rc)" "$out"
fi

# Ctrl-C reaches the whole foreground group, the partners too; a CI runner's
# timeout or the kernel's OOM killer end the PHP process alone. Job control
# gives each run its own process group, with SIGINT not ignored.
set -m
for how in INT:group TERM:runner KILL:runner; do
  signal=${how%%:*}
  tmp="$work/t-$signal"
  mkdir -p "$tmp"
  TMPDIR=$tmp KIT_MARKER="$tmp/started" "${phpunit_cmd[@]}" "$work/endless" > "$tmp/out.log" 2>&1 &
  runner=$!
  for _ in $(seq 1 300); do
    [ -e "$tmp/started" ] && break
    sleep 0.05
  done
  started=$(partners_of "$tmp" | wc -w)
  if [ "${how#*:}" = group ]; then kill -s "$signal" -- "-$runner" 2> /dev/null; else kill -s "$signal" "$runner"; fi
  wait "$runner" 2> /dev/null
  if [ "$started" -eq 2 ] && gone_within "$tmp" 5; then
    ok "a run ended by SIG$signal (sent to the ${how#*:}) leaves no partner running"
  else
    bad "a run ended by SIG$signal: $started partners started, left running: $(partners_of "$tmp")" "$(cat "$tmp/out.log")"
    for pid in $(partners_of "$tmp"); do kill "$pid" 2> /dev/null; done
  fi
done
set +m

echo "testing kit: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
