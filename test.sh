#!/usr/bin/env bash
# Builds the project twice (optimised, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)
status=0
for config in release asan; do
  dir=build/$config
  if [ "$config" = release ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVB_SANITIZE=OFF >/dev/null
  else
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVB_SANITIZE=ON -DVB_BENCH=OFF >/dev/null
  fi
  cmake --build "$dir" -j "$jobs"
  echo "== tests: $config =="
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600; then
    status=1
  fi
done

# The end-to-end and screening tests once more under ThreadSanitizer: the
# screening engine's worker threads must share nothing they both write.
# Only those two suites are built there, and only their tests (by label) run.
dir=build/tsan
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVB_TSAN=ON -DVB_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target test_e2e test_screening
echo "== tests: tsan (end-to-end and screening) =="
if ! TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
     ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900 -L '^(e2e|screening)$'; then
  status=1
fi

# A short run of every fuzz target under libFuzzer, from the seed corpus the
# sample-data generator writes (needs clang; skipped without it).
if command -v clang++ >/dev/null 2>&1 && [ "${VB_SKIP_FUZZ:-0}" != 1 ]; then
  scripts/fuzz.sh "${VB_FUZZ_SECONDS:-15}" || status=1
fi
exit $status
