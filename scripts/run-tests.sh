#!/usr/bin/env bash
# Sets up, builds and runs every test, then the sanitizer steps. Exits non-zero on any failure.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh"
# The sources keep the house layout (.clang-format); a difference fails the run.
bash "$here/scripts/check-format.sh"
cd "$here/build"
# Component tests that need a display (menus, call-outs, focus) get a virtual one.
xvfb-run -a -s "-screen 0 1600x1200x24" ctest --output-on-failure -j "${ORVANE_TEST_JOBS:-$(nproc)}"
# Then the threaded and host-abuse tests under ThreadSanitizer and under
# AddressSanitizer + UndefinedBehaviorSanitizer (ORVANE_SANITIZERS=none skips them).
bash "$here/scripts/run-sanitizers.sh"
