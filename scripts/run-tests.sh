#!/usr/bin/env bash
# Sets up, builds and runs every test. Exits non-zero on any failure.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh"
cd "$here/build"
# Component tests that need a display (menus, call-outs, focus) get a virtual one.
exec xvfb-run -a -s "-screen 0 1600x1200x24" ctest --output-on-failure -j "${ORVANE_TEST_JOBS:-$(nproc)}"
