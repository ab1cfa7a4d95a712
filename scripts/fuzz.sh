#!/usr/bin/env bash
# Builds every fuzz target under libFuzzer (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each from the seed corpus the sample
# generator writes, all in parallel, for SECONDS each (default 15).
#
#   scripts/fuzz.sh [SECONDS] [TARGET ...]
#
# A finding fails the run; its reproducer is kept in out/fuzz/<target>/ and
# the log's tail is printed. Each target's executions and coverage are
# printed at the end. Environment: FUZZ_RSS_MB (memory limit a target, 2048),
# BUILD_DIR (default build/fuzz), JOBS (parallel build jobs).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-15}"
shift || true
command -v clang++ >/dev/null 2>&1 || { echo "fuzz: clang++ is needed (scripts/install-deps.sh)"; exit 1; }
dir="${BUILD_DIR:-build/fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVB_SANITIZE=ON -DVB_FUZZ_LIBFUZZER=ON -DVB_BENCH=OFF >/dev/null
if [ $# -gt 0 ]; then targets="$*"; else targets=$(cd fuzz && ls *.cpp | sed 's/\.cpp$//'); fi
cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target $(printf 'fuzz_%s ' $targets)
bin="$(cd "$dir" && pwd)/bin"
echo "== fuzzing: $seconds s per target =="
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
keep="out/fuzz"
for t in $targets; do
  mkdir -p "$work/$t" "$keep/$t"
  cp -r "$dir/sample/fuzz/$t/." "$work/$t/" 2>/dev/null || true
  ( cd "$keep/$t" &&
    ASAN_OPTIONS=detect_leaks=1 "$bin/fuzz_$t" -max_total_time="$seconds" \
      -rss_limit_mb="${FUZZ_RSS_MB:-2048}" -timeout=20 -print_final_stats=1 "$work/$t" >"$work/$t.log" 2>&1 \
    && echo "fuzz $t: passed" ) || { echo "fuzz $t: FAILED"; tail -n 40 "$work/$t.log"; echo fail >"$work/$t.failed"; } &
done
wait
for t in $targets; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$work/$t.log" | tail -n 1 | sed 's/cov: //')
  printf '  %-22s %10s runs, coverage %s\n' "$t" "${runs:-?}" "${cov:-?}"
  rmdir "$keep/$t" 2>/dev/null || true
done
if ls "$work"/*.failed >/dev/null 2>&1; then exit 1; fi
