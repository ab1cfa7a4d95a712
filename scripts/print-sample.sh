#!/usr/bin/env bash
# Prints a page through the printer back end to the virtual printer and
# leaves its proof: builds the optimised configuration (which writes the
# sample printer data), starts the virtual printer on a free loopback port,
# points the back end's settings store at it, prints through the reference
# host (which loads the back end as the RIP host does) and stops the printer.
#
#   scripts/print-sample.sh [chart [refhost options ...]]
#       the built-in CMYK test chart, A4, 720 x 720 dpi (options replace these)
#   scripts/print-sample.sh image FILE.pnm [refhost options ...]
#       a P5, P6 or P7 (CMYK) image; the options go to the reference host,
#       e.g. --resolution 720x360 --media M201 --page-size 842x1191
#   scripts/print-sample.sh status
#       only the printer's state, error and ink levels
#
# Output: out/proof/ (page-NNN-<ink>.png, page-NNN-colour.png, page-NNN.txt,
# job.txt), the settings store out/registry and the printer's log
# out/vprinter.log.
# Environment: JOBS (parallel build jobs), BUILD_DIR (default build/release),
# STATUS_SCRIPT (the virtual printer's status script).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
  exit "${1:-0}"
}

mode=chart
image=""
refhost_args=()
case "${1:-}" in
  "") ;;
  chart)
    shift
    refhost_args=("$@")
    ;;
  status)
    mode=status
    ;;
  -h|--help) usage 0 ;;
  image)
    [ $# -ge 2 ] || { echo "print-sample: 'image' needs a file" >&2; usage 1; }
    mode=image
    image="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
    [ -r "$image" ] || { echo "print-sample: cannot read $2" >&2; exit 1; }
    shift 2
    refhost_args=("$@")
    ;;
  *) echo "print-sample: unknown mode '$1'" >&2; usage 1 ;;
esac

scripts/install-deps.sh

build="${BUILD_DIR:-build/release}"
jobs="${JOBS:-$(nproc)}"
mkdir -p "$build"
log="$build/print-sample-build.log"
echo "== building the optimised configuration in $build"
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVB_SANITIZE=OFF &&
       cmake --build "$build" -j "$jobs" --target vorne_backend VnIO_Lib KTAPI refhost vprinter sample_data; } \
       >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "the build failed; the whole log is in $log"
  exit 1
fi

out="$root/out"
proof="$out/proof"
# A status query leaves the proof of the last print alone.
[ "$mode" = status ] || rm -rf "$proof"
mkdir -p "$proof"
# The back end keeps its settings (the printer name) in a store of its own.
export VB_REGISTRY_FILE="$out/registry"
rm -f "$VB_REGISTRY_FILE"
export VB_HOST_FOLDER="$out/host"

# The virtual printer takes free loopback ports and tells which.
printer_log="$out/vprinter.log"
# It takes every printer job of the run (the back end starts a new one when
# the raster of a page changes, e.g. from a colour to a grey image) until it
# is told to stop; job 1 goes into out/proof, job K into out/proof/job-K.
printer_args=(--out "$proof" --listen 0 --jobs 0 --status-port 0)
if [ -n "${STATUS_SCRIPT:-}" ]; then printer_args+=(--status-script "$STATUS_SCRIPT"); fi
"$build/bin/vprinter" "${printer_args[@]}" >"$printer_log" 2>&1 &
printer_pid=$!
stop_printer() {
  if kill -0 "$printer_pid" 2>/dev/null; then kill "$printer_pid" 2>/dev/null || true; fi
  wait "$printer_pid" 2>/dev/null || true
}
trap stop_printer EXIT

data_port=""
status_port=""
for _ in $(seq 1 100); do
  data_port="$(sed -n 's/^data port \([0-9]*\)$/\1/p' "$printer_log")"
  status_port="$(sed -n 's/^status port \([0-9]*\)$/\1/p' "$printer_log")"
  [ -n "$data_port" ] && [ -n "$status_port" ] && break
  kill -0 "$printer_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$data_port" ]; then
  cat "$printer_log"
  echo "print-sample: the virtual printer did not start"
  exit 1
fi
export VB_STATUS_ENDPOINT="127.0.0.1:$status_port"
echo "== virtual printer on 127.0.0.1:$data_port (status on port $status_port), proof in $proof"

# The reference host stores 127.0.0.1:PORT as the printer name, from which
# the transport takes its sink.
host=("$build/bin/refhost" --temp "$out" --output "127.0.0.1:$data_port")
status=0
if [ "$mode" = status ]; then
  "${host[@]}" --status || status=$?
elif [ "$mode" = chart ]; then
  echo "== printing the test chart: A4, 720 x 720 dpi, CMYK ${refhost_args[*]:-}"
  "${host[@]}" --chart cmyk --resolution 720x720 --page-size 595x842 "${refhost_args[@]}" || status=$?
else
  echo "== printing $image ${refhost_args[*]:-}"
  "${host[@]}" "${refhost_args[@]}" "$image" || status=$?
fi

# The host has closed its last job: the printer finishes what it holds and
# ends; give it a bounded while.
kill -TERM "$printer_pid" 2>/dev/null || true
for _ in $(seq 1 300); do
  kill -0 "$printer_pid" 2>/dev/null || break
  sleep 0.1
done
stop_printer
trap - EXIT

if [ "$status" -ne 0 ]; then
  echo "the reference host stopped with exit code $status (see the messages above)"
  exit "$status"
fi
[ "$mode" = status ] && exit 0
if ! ls "$proof"/page-*.txt >/dev/null 2>&1; then
  cat "$printer_log"
  echo "print-sample: the virtual printer rebuilt no page (its log: $printer_log)"
  exit 1
fi
echo "== proof of what reached the paper:"
ls -1 "$proof" | sed "s|^|   out/proof/|"
echo "== page summary: out/proof/page-001.txt; job summary: out/proof/job.txt"
