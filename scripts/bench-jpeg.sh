#!/usr/bin/env bash
# Times the suite's JPEG encoder (BmpToJpeg, run under Wine, timed inside the process) beside
# `cjpeg -baseline -quality 75` (timed as a whole host process) on the same 768 x 576 BMP, and prints both times
# and file sizes. Not a test: the figures depend on the machine.
# Usage: scripts/bench-jpeg.sh [RUNS] [PICTURE.BMP]   (default 51 runs of a generated 768 x 576 picture)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SUITE_BUILD_DIR:-$root/build}
runs=${1:-51}
bench=$build/apps/tvmain/stillimg/bench/jpegbench.exe
[ -f "$bench" ] || "$root/scripts/build.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "${2:-}" ]; then
    cp "$2" "$work/pic.bmp"
else
    ffmpeg -loglevel error -f lavfi -i testsrc2=size=768x576:rate=1 -frames:v 1 -pix_fmt bgr24 "$work/pic.bmp"
fi
win() { printf 'Z:%s' "${1//\//\\}"; }

"$build/wine-run" "$bench" "$(win "$work/pic.bmp")" "$(win "$work/suite.jpg")" "$runs"
"$build/wine-run" "$bench" "$(win "$work/pic.bmp")" "$(win "$work/kern.jpg")" "$runs" sse2
python3 - "$work" "$runs" <<'EOF'
import os, subprocess, sys, time
work, runs = sys.argv[1], int(sys.argv[2])
cmd = ["cjpeg", "-baseline", "-quality", "75", "-outfile", work + "/cjpeg.jpg", work + "/pic.bmp"]
subprocess.run(cmd, check=True)
times = []
for _ in range(runs):
    t = time.perf_counter()
    subprocess.run(cmd, check=True)
    times.append((time.perf_counter() - t) * 1000)
times.sort()
print("cjpeg -baseline -quality 75 (whole process): median %.3f ms, best %.3f ms over %d runs, %d bytes"
      % (times[len(times) // 2], times[0], runs, os.path.getsize(work + "/cjpeg.jpg")))
EOF
