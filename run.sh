#!/usr/bin/env bash
# The main job: builds the optimised configuration (which writes the sample
# printer data), prints the built-in test chart on A4 at 720 x 720 dpi through
# the back end to the virtual printer on a loopback port, and leaves the
# virtual printer's proof in out/proof/. Arguments go to
# scripts/print-sample.sh (e.g. `./run.sh image photo.ppm --media M201`).
set -euo pipefail
cd "$(dirname "$0")"
case "${1:-}" in
  -h|--help)
    cat <<'USAGE'
usage: ./run.sh [chart [refhost options ...]]
       ./run.sh image FILE.pnm [refhost options ...]
       ./run.sh status

Builds the optimised configuration in build/release (installing the Debian
packages it needs and writing the sample printer data), starts the virtual
printer on free loopback ports and prints through the back end, loaded by
the reference host as the RIP host loads it.

  (nothing), chart   the built-in CMYK test chart, A4, 720 x 720 dpi; options
                     after "chart" go to the reference host and replace those
                     defaults (e.g. ./run.sh chart --resolution 360x360)
  image FILE.pnm     a P5 (grey), P6 (RGB) or P7 (CMYK) netpbm image, e.g.
                     ./run.sh image photo.ppm --media M201 --page-size 842x1191
  status             only ask the virtual printer for its state and ink levels

The proof of what reached the paper is in out/proof/: page-001-black.png,
page-001-cyan.png, ... (one image an ink, a pixel a dot), page-001-colour.png
(the page in colour at its true aspect), page-001.txt (the page summary) and
job.txt (the job summary with every remote command explained). The virtual
printer's log is out/vprinter.log. See README.md for the reference host's
options (build/release/bin/refhost --help).

Environment: JOBS (parallel build jobs), BUILD_DIR (default build/release),
STATUS_SCRIPT (a status script for the virtual printer, see README.md).
USAGE
    exit 0
    ;;
esac
exec scripts/print-sample.sh "$@"
