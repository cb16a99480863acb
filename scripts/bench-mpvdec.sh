#!/usr/bin/env bash
# Times the suite's MPEG video decoder (mpvdec_tool under Wine, timed inside the process, both inverse-DCT
# paths) beside ffmpeg's decoder (one thread, the stream looped in one process, its own user time) on the same
# 720 x 576 interlaced MPEG-2 stream, and prints pictures per second of each and their ratio. Not a test: the
# figures depend on the machine.
# Usage: scripts/bench-mpvdec.sh [REPEATS] [STREAM.m2v]   (default 10 runs of a generated 10-second stream)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SUITE_BUILD_DIR:-$root/build}
repeats=${1:-10}
tool=$build/platform/codecs/mpvdec/tests/mpvdec_tool.exe
[ -f "$tool" ] || "$root/scripts/build.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -n "${2:-}" ]; then
    cp "$2" "$work/in.m2v"
else
    ffmpeg -loglevel error -f lavfi -i testsrc2=size=720x576:rate=25 -t 10 -c:v mpeg2video -b:v 8M -g 12 -bf 2 \
        -flags +ildct+ilme -f mpeg2video "$work/in.m2v"
fi
win() { printf 'Z:%s' "${1//\//\\}"; }

for path in sse2 plain; do
    opt=""
    [ "$path" = plain ] && opt=--plain-idct
    printf 'mpvdec (%s): ' "$path"
    "$build/wine-run" "$tool" "$(win "$work/in.m2v")" NUL --repeat "$repeats" $opt 2>/dev/null | tail -1
done | tee "$work/suite.txt"
python3 - "$work" "$repeats" <<'PY'
import re, subprocess, sys
work, repeats = sys.argv[1], int(sys.argv[2])
r = subprocess.run(["ffmpeg", "-nostdin", "-benchmark", "-threads", "1", "-stream_loop", str(repeats - 1),
                    "-i", work + "/in.m2v", "-f", "null", "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
err = r.stderr.decode(errors="replace")
utime = float(re.search(r"utime=([\d.]+)s", err).group(1))
frames = int(re.findall(r"frame=\s*(\d+)", err)[-1])
ffmpeg_fps = frames / utime
print("ffmpeg -threads 1: %d pictures in %.2f s of user time: %.1f pictures per second" % (frames, utime, ffmpeg_fps))
for line in open(work + "/suite.txt"):
    m = re.search(r"\((\w+)\).*: ([\d.]+) pictures per second", line)
    if m:
        print("mpvdec %s / ffmpeg: %.2f" % (m.group(1), float(m.group(2)) / ffmpeg_fps))
PY
