#!/usr/bin/env bash
# The main job: builds the optimised configuration (which writes the sample
# printer data), prints the built-in test chart on A4 at 720 x 720 dpi through
# the back end to the virtual printer on a loopback port, and leaves the
# virtual printer's proof in out/proof/. Arguments go to
# scripts/print-sample.sh (e.g. `./run.sh image photo.ppm --media M201`).
set -euo pipefail
cd "$(dirname "$0")"
exec scripts/print-sample.sh "$@"
