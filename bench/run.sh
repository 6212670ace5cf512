#!/usr/bin/env bash
# Runs every benchmark with its baseline in the same run and prints, for each
# figure, the ratio against its baseline beside the goal. Baseline and subject
# run one after the other REPEAT times (default 3); the figure is the median
# ratio, the runs' ratios follow it. usage: run.sh NATIVE_BUILD_DIR MODULE_SO
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
native=$(cd "$1" && pwd)
module=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
repeat=${REPEAT:-3}
# shellcheck source=../scripts/lib/partner.sh
source "$here/scripts/lib/partner.sh"
# shellcheck source=../scripts/lib/postgres.sh
source "$here/scripts/lib/postgres.sh"
setup_partner_work "$native/partner/rfc-partner"
trap 'stop_partners; stop_postgres; rm -rf "$PARTNER_WORK"' EXIT
start_partner bench
bench_pid=${PARTNER_PIDS[-1]}
# A remote system 20 ms away, for the calls in flight.
start_partner slow --latency-ms 20
# The same partner over TLS, with certificates made for this run.
bash "$here/scripts/lib/test-certificates.sh" "$PARTNER_WORK/certs"
start_partner bench_tls --tls-cert "$PARTNER_WORK/certs/partner.pem" --tls-key "$PARTNER_WORK/certs/partner.key"
tls=(env "TOLVEX_PORT=$PARTNER_PORT_bench_tls" "TOLVEX_TLS_CA=$PARTNER_WORK/certs/ca.pem")
export TOLVEX_PORT=$PARTNER_PORT_bench TOLVEX_SLOW_PORT=$PARTNER_PORT_slow TOLVEX_MODULE=$module
php=(php -n -d "extension=$module")
raw="$native/bench/raw_tcp"

field() { echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# figure LABEL RATIO max|min GOAL [RUNS]: one line of the table.
figure() {
  local verdict
  verdict=$(awk -v r="$2" -v g="$4" -v d="$3" 'BEGIN { print ((d == "max") ? r <= g : r >= g) ? "met" : "MISSED" }')
  local op=">="
  [ "$3" = max ] && op="<="
  printf '%-4s %-62s %6s  goal %s %-4s %s   runs: %s\n' "${1%% *}" "${1#* }" "$2" "$op" "$4" "$verdict" "${5:-}"
}
# beside LABEL RATIO max|min GOAL RUNS: the same figure over TLS, with a goal of its own.
beside() { figure "TLS $1" "$2" "$3" "$4" "$5"; }

echo "Each figure: the median ratio of $repeat runs against its baseline, the goal, and the runs' ratios."
echo

# (a) the table functions against plain PHP arrays, in one process.
a=$("${php[@]}" "$here/bench/table_append_read.php" 100000 "$repeat")
figure "(a) tolvex_table_append + read, 100,000 rows x 10 fields / PHP arrays" "$(field "$a" ratio)" max 1.5 \
  "$(field "$a" tolvex_s) s against $(field "$a" baseline_s) s"

# (b) a small synchronous call against a raw ping-pong of the same bytes.
# Each side runs its round trips in SLICES equal runs and gives the best run,
# so that numerator and denominator are the same statistic.
slices=${SLICES:-5}
rs=()
ts=()
for _ in $(seq "$repeat"); do
  b=$("${php[@]}" "$here/bench/call_roundtrip.php" 20000 "$slices")
  rb=$("$raw" pingpong "$(field "$b" bytes_out)" "$(field "$b" bytes_back)" 20000 "$slices")
  bt=$("${tls[@]}" "${php[@]}" "$here/bench/call_roundtrip.php" 20000 "$slices")
  rs+=("$(ratio "$(field "$b" calls_per_s)" "$(field "$rb" raw_round_trips_per_s)")")
  ts+=("$(ratio "$(field "$bt" calls_per_s)" "$(field "$rb" raw_round_trips_per_s)")")
done
figure "(b) small call ($(field "$b" bytes_out) B out, $(field "$b" bytes_back) B back) / raw TCP ping-pong" \
  "$(median "${rs[@]}")" min 0.8 "${rs[*]} (last: $(field "$b" calls_per_s) against $(field "$rb" raw_round_trips_per_s)/s)"
beside "the same call over TLS / raw TCP ping-pong" "$(median "${ts[@]}")" min 0.8 \
  "${ts[*]} (last: $(field "$bt" calls_per_s)/s)"

# (c) 1,000,000 rows of 100 bytes against a raw transfer into a touched
# buffer. Each side moves the bytes CALLS times over one connection and gives
# its best (the least the machine's other work took from it), so that
# numerator and denominator are the same statistic; each repetition pairs
# them in the same moment.
calls=${CALLS:-5}
rs=()
fresh=()
ts=()
for _ in $(seq "$repeat"); do
  rc=$("$raw" transfer 100000000 "$calls")
  c=$("${php[@]}" "$here/bench/call_rows.php" 1000000 100 "$calls")
  rf=$("$raw" transfer 100000000 fresh "$calls")
  ct=$("${tls[@]}" "${php[@]}" "$here/bench/call_rows.php" 1000000 100 "$calls")
  rs+=("$(ratio "$(field "$c" bytes_per_s)" "$(field "$rc" raw_bytes_per_s)")")
  fresh+=("$(ratio "$(field "$c" bytes_per_s)" "$(field "$rf" raw_bytes_per_s)")")
  ts+=("$(ratio "$(field "$ct" bytes_per_s)" "$(field "$rc" raw_bytes_per_s)")")
done
c100=$c
gbs() { awk -v b="$1" 'BEGIN { printf "%.2f GB/s", b / 1e9 }'; }
figure "(c) call returning 1,000,000 rows of 100 B / raw transfer (touched)" "$(median "${rs[@]}")" min 0.6 \
  "${rs[*]} (best of $calls each; last: $(gbs "$(field "$c" bytes_per_s)") against $(gbs "$(field "$rc" raw_bytes_per_s)"), $(field "$c" faults_per_call) page faults a call; against fresh memory: ${fresh[*]})"
beside "the same rows over TLS / raw transfer (touched)" "$(median "${ts[@]}")" min 0.6 \
  "${ts[*]} (last: $(gbs "$(field "$ct" bytes_per_s)"), $(field "$ct" faults_per_call) page faults a call)"

# (d) peak memory of the received table against rows x row length.
c20=$("${php[@]}" "$here/bench/call_rows.php" 1000000 20)
figure "(d) peak memory of the received table / rows x length, 100 B rows" "$(field "$c100" peak_ratio)" max 1.1 \
  "built row by row: $(field "$("$native/bench/table_memory" 1000000 100)" ratio)"
figure "(d) peak memory of the received table / rows x length, 20 B rows" "$(field "$c20" peak_ratio)" max 1.2 \
  "built row by row: $(field "$("$native/bench/table_memory" 1000000 20)" ratio)"

# (d2) a big answer: 3,500,000 rows of 100 B, streamed into the table's blocks.
runs=()
for _ in $(seq "$repeat"); do
  big=$("${php[@]}" "$here/bench/call_rows.php" 3500000 100)
  runs+=("$(field "$big" peak_ratio)")
done
figure "(d2) peak memory for 3,500,000 rows of 100 B / rows x length" "$(median "${runs[@]}")" max 1.1 \
  "${runs[*]} (last: $(field "$big" seconds) s, $(field "$big" peak_growth_bytes) bytes)"

# (e1) one PHP server program through the gateway against the built-in module, one client.
rs=()
for _ in $(seq "$repeat"); do
  e0=$("${php[@]}" "$here/bench/gateway.php" 0 1 10000)
  e1=$("${php[@]}" "$here/bench/gateway.php" 1 1 10000)
  rs+=("$(ratio "$(field "$e1" calls_per_s)" "$(field "$e0" calls_per_s)")")
done
figure "(e1) 1 PHP server via the gateway / built-in module, 1 client" "$(median "${rs[@]}")" min 0.5 \
  "${rs[*]} (last: $(field "$e1" calls_per_s) against $(field "$e0" calls_per_s)/s)"

# (e2) four PHP server programs against one, 64 clients, on the cores this
# bench runs on (the Makefile pins it) and on all of the machine's, the
# partner moved with them; (e3) calls/s with the four on all cores against on
# the bench's. Each repetition runs every core set, so the pairs share a moment.
bench_cpus=$(taskset -pc $$ | sed 's/.*: //')
all_cpus=0-$(($(getconf _NPROCESSORS_ONLN) - 1))
core_sets=("$bench_cpus")
[ "$(taskset -c "$all_cpus" nproc)" != "$(nproc)" ] && core_sets+=("$all_cpus")
on_cpus() {
  local cpus=$1
  shift
  taskset -a -pc "$cpus" "$bench_pid" > /dev/null
  taskset -c "$cpus" "$@"
}
declare -A e2_runs e2_rates
for _ in $(seq "$repeat"); do
  for cpus in "${core_sets[@]}"; do
    one=$(on_cpus "$cpus" "${php[@]}" "$here/bench/gateway.php" 1 64 1000)
    four=$(on_cpus "$cpus" "${php[@]}" "$here/bench/gateway.php" 4 64 1000)
    e2_runs[$cpus]+="$(ratio "$(field "$four" calls_per_s)" "$(field "$one" calls_per_s)") "
    e2_rates[$cpus]+="$(field "$four" calls_per_s)/$(field "$one" calls_per_s) "
  done
done
taskset -a -pc "$bench_cpus" "$bench_pid" > /dev/null
for cpus in "${core_sets[@]}"; do
  read -ra runs <<< "${e2_runs[$cpus]}"
  figure "(e2) 4 PHP servers / 1 PHP server, 64 clients, $(taskset -c "$cpus" nproc) cores ($cpus)" \
    "$(median "${runs[@]}")" min 3.6 "${runs[*]} (calls/s, 4 / 1: ${e2_rates[$cpus]% })"
done
if [ "${#core_sets[@]}" -gt 1 ]; then
  read -ra bench_rates <<< "${e2_rates[$bench_cpus]}"
  read -ra all_rates <<< "${e2_rates[$all_cpus]}"
  rs=()
  for i in "${!bench_rates[@]}"; do rs+=("$(ratio "${all_rates[$i]%%/*}" "${bench_rates[$i]%%/*}")"); done
  figure "(e3) calls/s, 4 PHP servers, 64 clients: $(nproc --all) cores / $(nproc) cores" "$(median "${rs[@]}")" min 1.0 \
    "${rs[*]}"
else
  echo "(e3) the bench runs on all $(nproc) cores already: calls/s on more cores is left out"
fi

# (f) discovery of a structured module against one small call.
f=$("${php[@]}" "$here/bench/discovery.php" 2000 "$repeat")
figure "(f) discovery of Z_ECHO_STRUCT / one small call" "$(field "$f" ratio)" max 4.8 \
  "$(field "$f" discovery_us) us against $(field "$f" call_us) us"

# (g, h, i) the object API: Connection::call against the procedural calls, a
# cached function(), and requests on a persistent connection against fresh ones.
g=$("${php[@]}" "$here/bench/objects.php" 10000 "$repeat")
figure "(g) Connection::call of Z_RAISE / tolvex_import + call + export" "$(field "$g" call_ratio)" min 0.95 \
  "$(field "$g" call_runs) (process CPU per call: $(field "$g" cpu_object_us) against $(field "$g" cpu_procedural_us) us)"
figure "(h) cached Connection::function(), microseconds" "$(field "$g" function_us)" max 1.0 \
  "$(field "$g" function_runs) ($(field "$g" function_of_call) of one small call of $(field "$g" call_us) us)"
figure "(i) request with Connection::persistent / with a new Connection" "$(field "$g" request_ratio)" min 2.0 \
  "$(field "$g" request_runs) (last: $(field "$g" kept_per_s) against $(field "$g" fresh_per_s) requests/s)"
figure "(i2) Connection::call with an onCall() callback / without one" "$(field "$g" on_call_ratio)" max 1.10 \
  "$(field "$g" on_call_runs)"

# (j) transactional calls to one PHP server program whose handler writes a row
# into PostgreSQL: its TIDs in the PostgreSQL store against its own memory,
# both programs at once, sent blocks of calls in turn. A cluster that syncs
# every commit, as a production one does.
if TOLVEX_PG_DURABLE=1 start_postgres; then
  ini=""
  for e in pdo pdo_pgsql; do php -n -m | grep -qix "$e" || ini="$ini -d extension=$e"; done
  export TOLVEX_SERVER_INI=$ini
  rs=()
  rates=()
  for _ in $(seq "$repeat"); do
    j=$("${php[@]}" "$here/bench/store.php" 2000)
    rs+=("$(field "$j" ratio)")
    rates+=("$(field "$j" store_calls_per_s)/$(field "$j" none_calls_per_s)")
  done
  figure "(j) transactional calls, PostgreSQL TID store / TIDs in memory" "$(median "${rs[@]}")" min 0.7 \
    "${rs[*]} (calls/s with the store / without: ${rates[*]})"
  # (o) the same calls from 8 clients at once to tolvex-serve with 8 workers
  # against 1 worker, TIDs in the store. The goal holds on 8 free cores: a
  # machine that has them runs it on 0-7, the partner and the cluster moved
  # there with it; on fewer the figure is for information.
  export TOLVEX_SERVE="$native/supervisor/tolvex-serve"
  o_cpus=$bench_cpus
  [ "$(getconf _NPROCESSORS_ONLN)" -ge 8 ] && o_cpus=0-7
  pg_pids() {
    local main
    main=$(head -1 "$PG_DIR/data/postmaster.pid" 2> /dev/null) || return 0
    echo "$main" $(pgrep -P "$main")
  }
  for pid in $(pg_pids); do taskset -a -pc "$o_cpus" "$pid" > /dev/null; done
  rs=()
  rates=()
  # 600 calls a client: the 8 workers' run lasts long enough that one client
  # held up for a moment does not make the figure.
  for _ in $(seq "$repeat"); do
    one=$(on_cpus "$o_cpus" "${php[@]}" "$here/bench/store_workers.php" 1 8 600)
    eight=$(on_cpus "$o_cpus" "${php[@]}" "$here/bench/store_workers.php" 8 8 600)
    rs+=("$(ratio "$(field "$eight" calls_per_s)" "$(field "$one" calls_per_s)")")
    rates+=("$(field "$eight" calls_per_s)/$(field "$one" calls_per_s)")
  done
  taskset -a -pc "$bench_cpus" "$bench_pid" > /dev/null
  for pid in $(pg_pids); do taskset -a -pc "$bench_cpus" "$pid" > /dev/null; done
  figure "(o) 8 clients: tolvex-serve --workers 8 / --workers 1, TID store" "$(median "${rs[@]}")" min 5 \
    "${rs[*]} (calls/s: ${rates[*]}; $(taskset -c "$o_cpus" nproc) cores, $o_cpus)"
else
  echo "(j)  no PostgreSQL cluster: the TID store's figures are left out"
fi

# (k, l, m, n) calls in flight: 16 calls 20 ms away at once against one such
# call, 16 connections kept busy against one calling synchronously, and the
# process's CPU time per call on each path.
k=$("${php[@]}" "$here/bench/async.php" "$repeat")
figure "(k) Pool::map of 16 calls, 16 connections, 20 ms away / one call" "$(field "$k" map_ratio)" max 1.5 \
  "$(field "$k" map_runs) (sequential: 16)"
figure "(l) PendingCall::all of 16 calls on 16 connections / one call" "$(field "$k" all_ratio)" max 1.5 \
  "$(field "$k" all_runs)"
figure "(m) calls/s, 16 connections in flight / 1 synchronous, Z_RAISE" "$(field "$k" throughput_ratio)" min 3 \
  "$(field "$k" throughput_runs) (last: $(field "$k" async_per_s) against $(field "$k" sync_per_s)/s)"
figure "(n) process CPU per call, callAsync()->wait() / call()" "$(field "$k" cpu_ratio)" max 1.2 \
  "$(field "$k" cpu_runs) (last: $(field "$k" cpu_async_us) against $(field "$k" cpu_sync_us) us)"
