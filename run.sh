#!/usr/bin/env bash
# Builds the optimised configuration (the build writes the sample printer
# data), prints the built-in test chart through the reference host, which
# loads the back end as the RIP host does, and turns the printer bytes into
# proof images with the virtual printer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

dir=build/release
jobs=${JOBS:-$(nproc)}
echo "== building the optimised configuration in $dir"
mkdir -p "$dir"
log=$dir/run-build.log
if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVB_SANITIZE=OFF &&
       cmake --build "$dir" -j "$jobs" --target vorne_backend refhost sample_data; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "the build failed; the whole log is in $log"
  exit 1
fi
if cmake --build "$dir" -j "$jobs" --target vprinter >>"$log" 2>&1; then have_vprinter=1; else have_vprinter=0; fi

run=$dir/run
rm -rf "$run"
mkdir -p "$run/proof"
# The back end keeps its settings in a store of this run only.
export VB_REGISTRY_FILE="$PWD/$run/registry"
out="$PWD/$run/chart.prn"

echo "== printing the test chart with the sample printer data in $dir/sample"
status=0
"$dir/bin/refhost" --temp "$PWD/$run" --output "$out" --chart cmyk || status=$?
if [ "$status" -ne 0 ]; then
  echo "the reference host stopped with exit code $status (see the messages above)"
  exit "$status"
fi
echo "== printer bytes: $out ($(stat -c %s "$out") bytes)"

if [ "$have_vprinter" -eq 1 ]; then
  echo "== proof of what reached the paper (virtual printer)"
  if "$dir/bin/vprinter" --out "$PWD/$run/proof" --input "$out"; then
    ls -1 "$run/proof" | sed "s|^|   $run/proof/|"
  else
    echo "   the virtual printer could not read the byte stream"
  fi
fi
