#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan, and runs each for
# SECONDS (default 60) from its checked-in seed corpus. New inputs go to a
# scratch corpus under the build directory, never into the checkout. A crash,
# a leak or a failed check of a target fails the run; the input that caused
# it is kept under build/fuzz/crashes. Ends with "fuzz: N passed, N failed".
#
# usage: fuzz.sh [SECONDS]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build="$root/build/fuzz"
targets=(wire/packed_fuzz rfclib/answer_fuzz rfclib/connect_string_fuzz partner/request_fuzz)

if ! CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DTOLVEX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       > "$build.log" 2>&1 ||
   ! cmake --build "$build" -j "${JOBS:-$(nproc)}" --target $(basename -a "${targets[@]}") >> "$build.log" 2>&1; then
  cat "$build.log"
  echo "fuzz: 0 passed, 1 failed"
  exit 1
fi

passed=0
failed=0
mkdir -p "$build/crashes"
for t in "${targets[@]}"; do
  name=$(basename "$t")
  scratch="$build/corpus/$name"
  mkdir -p "$scratch"
  log="$build/$name.log"
  # The first directory takes new inputs; the seeds are only read.
  if "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/crashes/$name-" "$scratch" "$root/${t%/*}/fuzz/corpus/$name" > "$log" 2>&1; then
    echo "$name: $(grep -Eo 'stat::number_of_executed_units: [0-9]+' "$log" | grep -Eo '[0-9]+$') inputs in $seconds s, no fault"
    passed=$((passed + 1))
  else
    echo "$name: FAULT"
    grep -E -A30 '^==[0-9]+==ERROR|runtime error|deadly signal|SUMMARY' "$log" | head -n 60
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
