#!/usr/bin/env bash
# Sets up, builds and starts the Standalone app.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh"
build_type="${ORVANE_BUILD_TYPE:-RelWithDebInfo}"
exec "$here/build/TheOrvane_artefacts/$build_type/Standalone/The Orvane"
