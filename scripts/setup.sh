#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, and only what is missing.
# Safe to run again: it does nothing when everything is there.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    updated_arch=1
fi

# Both thread flavours of mingw-w64: the posix one builds everything, the win32 one's runtime goes into the
# shipped binaries.
for p in g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 mingw-w64-tools wine wine32:i386 xvfb ffmpeg \
         libjpeg-turbo-progs imagemagick googletest cmake make xauth x11-utils python3; do
    have_pkg "$p" || need+=("$p")
done

if [ ${#need[@]} -gt 0 ] || [ -n "${updated_arch:-}" ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    if [ ${#need[@]} -gt 0 ]; then
        echo "setup: installing ${need[*]}"
        $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
    fi
fi
exit 0
