#!/usr/bin/env bash
# Runs every benchmark with its baseline in the same run and prints the
# figures and ratios. usage: run.sh NATIVE_BUILD_DIR MODULE_SO
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
native=$(cd "$1" && pwd)
module=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
# shellcheck source=../scripts/lib/partner.sh
source "$here/scripts/lib/partner.sh"
setup_partner_work "$native/partner/rfc-partner"
trap 'stop_partners; rm -rf "$PARTNER_WORK"' EXIT
start_partner bench
export TOLVEX_PORT=$PARTNER_PORT_bench TOLVEX_MODULE=$module
php=(php -n -d "extension=$module")
raw="$native/bench/raw_tcp"

field() { echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" -v d="$3" 'BEGIN { ok = (d == "max") ? r <= t : r >= t; print (ok ? "met" : "MISSED") }'; }

echo "(a) 100,000 rows of 10 fields: tolvex_table_append + tolvex_table_read against plain PHP arrays"
a=$("${php[@]}" "$here/bench/table_append_read.php" 100000)
echo "    $a"
echo "    target: at most 3x the arrays -> $(verdict "$(field "$a" ratio)" 3 max)"

echo "(b) round trips of a small synchronous call against a raw TCP ping-pong of the same bytes"
b=$("${php[@]}" "$here/bench/call_roundtrip.php" 20000)
rb=$("$raw" pingpong "$(field "$b" bytes_out)" "$(field "$b" bytes_back)" 20000)
r=$(ratio "$(field "$b" calls_per_s)" "$(field "$rb" raw_round_trips_per_s)")
echo "    $b $rb ratio=$r"
echo "    target: at least half the raw rate -> $(verdict "$r" 0.5 min)"

echo "(c) a call returning 1,000,000 rows of 100 bytes against a raw TCP transfer of the same bytes"
c=$("${php[@]}" "$here/bench/call_rows.php" 1000000)
rc=$("$raw" transfer 100000000)
rw=$("$raw" transfer 100000000 reused)
r=$(ratio "$(field "$c" bytes_per_s)" "$(field "$rc" raw_bytes_per_s)")
rr=$(ratio "$(field "$c" bytes_per_s)" "$(field "$rw" raw_bytes_per_s)")
echo "    $c"
echo "    raw into fresh memory: $rc ratio=$r"
echo "    raw into a buffer touched beforehand: $rw ratio=$rr"
echo "    target: at least a third of the raw rate -> $(verdict "$r" 0.333 min) (fresh), $(verdict "$rr" 0.333 min) (touched)"

echo "(d) peak memory of a 1,000,000-row table of 100-byte rows against rows x row length"
d=$("$native/bench/table_memory" 1000000 100)
echo "    built row by row: $d"
echo "    received by the call in (c): peak_ratio=$(field "$c" peak_ratio)"
echo "    target: at most 1.25x -> $(verdict "$(field "$d" ratio)" 1.25 max) (row by row), $(verdict "$(field "$c" peak_ratio)" 1.25 max) (received)"

echo "(e) calls per second through the gateway to PHP server programs, against the partner's built-in module"
for servers in 1 4; do
  for clients in 1 8 64; do
    calls=$((16000 / clients))
    [ "$calls" -lt 250 ] && calls=250
    echo "    $("${php[@]}" "$here/bench/gateway.php" "$servers" "$clients" "$calls")"
  done
done
