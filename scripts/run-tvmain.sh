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
# A session with a sound server of its own keeps it; otherwise wine-run gives Wine ALSA's null device.
runtime=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}
if [ -S "$runtime/pulse/native" ] || [ -S "$runtime/pipewire-0" ]; then
    export SUITE_OWN_SOUND=1
fi
# The capture window in the video frame comes from an outside program; its stand-in waits for the frame and
# makes the window there.
capwin="$build/outside/capwin/capwin.exe"
if [ -f "$capwin" ]; then
    "$build/wine-run" "$capwin" 120000 </dev/null >/dev/null 2>&1 &
fi
echo "Starting tvmain; end it with Alt+F4 on its panel (its settings are saved) or with: $build/wine-run --stop"
exec "$build/wine-run" "$exe" "$@"
