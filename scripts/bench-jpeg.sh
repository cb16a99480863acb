#!/usr/bin/env bash
# Times the suite's JPEG encoder beside the system's JPEG library on the same picture, many encodes in one
# process on each side so that start-up does not count, and prints the time of one encode on both sides and
# their ratio:
#   file to file  BmpToJpeg under Wine (reads the BMP, writes the JPEG, as a snapshot does), against a host
#                 program over the system's JPEG library doing the work of `cjpeg -baseline -quality 75` (reads
#                 the BMP file, writes the JPEG file; 4:2:0, the standard Huffman tables, the accurate integer
#                 DCT: the same tables as the suite's up to rounding);
#   from memory   the encoder alone on the picture in memory, against the library doing the same.
# The picture is a noisy photographic 768 x 576 one made here (a plasma fractal with Gaussian noise), or the
# BMP given. Not a test: the figures depend on the machine and its load.
# Usage: scripts/bench-jpeg.sh [RUNS] [PICTURE.BMP]   (default 200 encodes on each side)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SUITE_BUILD_DIR:-$root/build}
runs=${1:-200}
bench=$build/apps/tvmain/stillimg/bench/jpegbench.exe
[ -f "$bench" ] || "$root/scripts/build.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cc -O2 -o "$work/jpegpeer" "$root/apps/tvmain/stillimg/bench/jpegpeer.c" -ljpeg 2>"$work/cc.log"; then
    cat "$work/cc.log" >&2
    echo "bench-jpeg: the peer needs a host C compiler and the JPEG library's headers (libjpeg62-turbo-dev)" >&2
    exit 1
fi
if [ -n "${2:-}" ]; then
    cp "$2" "$work/pic.bmp"
else
    convert -seed 7 -size 768x576 plasma:fractal -attenuate 0.6 +noise Gaussian -type TrueColor BMP3:"$work/pic.bmp"
fi
win() { printf 'Z:%s' "${1//\//\\}"; }

# Each line of a side ends "median M ms, best B ms over N runs, S bytes".
median() { sed -n 's/.*median \([0-9.]*\) ms.*/\1/p' <<<"$1"; }
compare() { # label, our line, the peer's line
    echo "$2"
    echo "$3"
    awk -v label="$1" -v a="$(median "$2")" -v b="$(median "$3")" \
        'BEGIN { printf "%s: suite %.3f ms, peer %.3f ms per encode, ratio %.2f\n", label, a, b, a / b }'
}

ours_file=$("$build/wine-run" "$bench" "$(win "$work/pic.bmp")" "$(win "$work/suite.jpg")" "$runs")
peer_file=$("$work/jpegpeer" file "$work/pic.bmp" "$work/peer.jpg" "$runs")
ours_mem=$("$build/wine-run" "$bench" "$(win "$work/pic.bmp")" "$(win "$work/mem.jpg")" "$runs" auto)
peer_mem=$("$work/jpegpeer" memory "$work/pic.bmp" "$work/peermem.jpg" "$runs")

# Both sides' files must be whole pictures, and the encoder's the same bytes however it ran.
cmp -s "$work/suite.jpg" "$work/mem.jpg" || { echo "bench-jpeg: BmpToJpeg and the encoder from memory differ" >&2; exit 1; }
djpeg -outfile /dev/null "$work/suite.jpg"
djpeg -outfile /dev/null "$work/peer.jpg"

compare "file to file" "$ours_file" "$peer_file"
compare "from memory" "$ours_mem" "$peer_mem"
