#!/usr/bin/env bash
# Sets up the machine when needed, builds the suite and starts the TV application on the simulated card,
# under Wine in the build tree's own prefix: on your display when there is one, else under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SUITE_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
exe="$build/apps/tvmain/tvmain.exe"
if [ ! -f "$exe" ]; then
    echo "The suite is built in $build; the TV application (apps/tvmain) is not part of it yet."
    exit 0
fi
if [ -n "${DISPLAY:-}" ]; then
    export SUITE_DISPLAY="$DISPLAY"
fi
echo "Starting tvmain; close its panel (or run: $build/wine-run --stop) to end it."
exec "$build/wine-run" "$exe" "$@"
