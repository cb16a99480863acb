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
# Usage: scripts/bench-jpeg.sh [RUNS] [PICTURE.BMP]   (default 400 encodes on each side)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SUITE_BUILD_DIR:-$root/build}
runs=${1:-400}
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

# The two sides take turns, a round of each mode at a time, so that a change in the machine's load falls on
# both. On a shared machine a whole process can run slower (a busy sibling thread on its core), so each side
# gets its quietest round (the lowest median time of one encode among its rounds) beside the median over all
# its rounds.
rounds=20
per_round=$(( (runs + rounds - 1) / rounds ))
median_of() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
field() { sed -n "s/.*$1 \([0-9.]*\) ms.*/\1/p"; }
for mode in file memory; do
    : >"$work/ours.$mode"
    : >"$work/peer.$mode"
done
for _ in $(seq 1 "$rounds"); do
    "$build/wine-run" "$bench" "$(win "$work/pic.bmp")" "$(win "$work/suite.jpg")" "$per_round" >>"$work/ours.file"
    "$work/jpegpeer" file "$work/pic.bmp" "$work/peer.jpg" "$per_round" >>"$work/peer.file"
    "$build/wine-run" "$bench" "$(win "$work/pic.bmp")" "$(win "$work/mem.jpg")" "$per_round" auto >>"$work/ours.memory"
    "$work/jpegpeer" memory "$work/pic.bmp" "$work/peermem.jpg" "$per_round" >>"$work/peer.memory"
done

# Both sides' files must be whole pictures, and the encoder's the same bytes however it ran.
cmp -s "$work/suite.jpg" "$work/mem.jpg" || { echo "bench-jpeg: BmpToJpeg and the encoder from memory differ" >&2; exit 1; }
djpeg -outfile /dev/null "$work/suite.jpg"
djpeg -outfile /dev/null "$work/peer.jpg"

kernels=$(sed -n 's/.*, \([a-z0-9]*\) kernels.*/\1/p' "$work/ours.memory" | head -n 1)
echo "picture: $(identify -format '%w x %h' "$work/pic.bmp"); JPEG of $(stat -c %s "$work/suite.jpg") bytes from the suite" \
    "($kernels kernels), $(stat -c %s "$work/peer.jpg") from the peer; $rounds rounds of $per_round encodes on each side"
for mode in file memory; do
    ours=$(field median <"$work/ours.$mode" | median_of)
    peer=$(field median <"$work/peer.$mode" | median_of)
    ours_quiet=$(field median <"$work/ours.$mode" | sort -n | head -n 1)
    peer_quiet=$(field median <"$work/peer.$mode" | sort -n | head -n 1)
    label=$([ "$mode" = file ] && echo "file to file" || echo "from memory ")
    awk -v l="$label" -v a="$ours_quiet" -v b="$peer_quiet" -v c="$ours" -v d="$peer" 'BEGIN {
        printf "%s: suite %.3f ms, peer %.3f ms per encode, ratio %.2f (quietest rounds); over all rounds %.3f and %.3f ms, ratio %.2f\n",
               l, a, b, a / b, c, d, c / d }'
done
