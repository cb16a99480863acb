#!/usr/bin/env bash
# Sets up the machine when needed, builds everything and runs every test under Wine and Xvfb.
# Extra arguments go to ctest (for example -R suite_ to run some of them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SUITE_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j "${SUITE_JOBS:-$(nproc)}" "$@"
