#!/usr/bin/env bash
# Speed of the card's encoder chip model (configured from header and parameter words made by the TV program's
# writers, fed through its own interface), beside ffmpeg's mpeg2video encoder on one thread, on the same 600 raw
# 720 x 480 pictures (a moving test pattern made by ffmpeg here). Both code all 600 pictures in one process at
# 4 Mbit/s, N 15, I and P pictures; the chip's figure is its own time inside the process (reading the file
# excluded) and the whole process's, ffmpeg's the whole process's.
# Not a test: the figures depend on the machine.
#   ./scripts/bench-encchip.sh            # builds when needed
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SUITE_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" >/dev/null
tool="$build/platform/card/tests/encchip_bench.exe"
work="$build/bench-encchip"
mkdir -p "$work"
frames=600
src="$work/src720x480.yuv"
if [ ! -f "$src" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v $frames \
        -pix_fmt yuv420p -f rawvideo "$src"
fi
win() { printf 'Z:%s' "${1//\//\\}"; }
"$build/wine-run" --start >/dev/null

t0=$(date +%s%N)
line=$("$build/wine-run" "$tool" "$(win "$src")" "$(win "$work/ours.m2v")" 720 480 4000000 15 1)
t1=$(date +%s%N)
ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv420p -s 720x480 -r 30000/1001 -i "$src" -threads 1 \
    -c:v mpeg2video -b:v 4000000 -g 15 -bf 0 -f mpeg2video "$work/ffmpeg.m2v"
t2=$(date +%s%N)

inside=$(sed -n 's/.*fps=\([0-9.]*\).*/\1/p' <<<"$line")
awk -v f=$frames -v a="$t0" -v b="$t1" -v c="$t2" -v inside="$inside" -v ob="$(stat -c %s "$work/ours.m2v")" \
    -v fb="$(stat -c %s "$work/ffmpeg.m2v")" 'BEGIN {
    ours = f / ((b - a) / 1e9); theirs = f / ((c - b) / 1e9)
    printf "encoder chip (whole process, under Wine): %7.1f fps  (inside the process: %s fps)  %d bytes\n", ours, inside, ob
    printf "ffmpeg -threads 1 -c:v mpeg2video:  %7.1f fps  %d bytes\n", theirs, fb
    printf "ratio chip / ffmpeg: %.2f (inside the process: %.2f); aim: at least 300 fps\n", ours / theirs, inside / theirs
}'
rm -f "$work/ours.m2v" "$work/ffmpeg.m2v"
