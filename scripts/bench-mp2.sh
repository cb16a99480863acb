#!/usr/bin/env bash
# Encodes the same 10 minutes of 48 kHz stereo PCM at 224 kbit/s with the suite's MPEG audio encoder (the
# command-line driver under Wine) and with `ffmpeg -c:a mp2 -b:a 224k`, and prints both times and sizes.
# Both sides encode the piece RUNS times in one process (ffmpeg loops its input, the driver repeats the
# encode), so start-up does not decide: the figure is seconds per 10-minute encode. The driver's figure is its
# own timing of the encode (the WAV read once, outside the timing); the whole process is printed beside it.
# Not a test: the figures depend on the machine.
#   ./scripts/bench-mp2.sh           # builds when needed, makes the input once (build/bench-mp2/)
#   MP2_BENCH_RUNS=5 ./scripts/bench-mp2.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SUITE_BUILD_DIR:-$root/build}
runs=${MP2_BENCH_RUNS:-3}
"$root/scripts/build.sh" >/dev/null
tool="$build/platform/codecs/mpaudio/mpaudio_tool.exe"
work="$build/bench-mp2"
mkdir -p "$work"
win() { printf 'Z:%s' "${1//\//\\}"; }

# A broadcast-like mix: a tone, a chord that changes every few seconds and noise shaped like speech and music.
if [ ! -f "$work/input.wav" ]; then
    echo "making 10 minutes of 48 kHz stereo PCM..." >&2
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=600" \
        -f lavfi -i "aevalsrc='0.2*sin(2*PI*t*(220+55*floor(mod(t,8))))|0.2*sin(2*PI*t*(330+40*floor(mod(t,5))))':s=48000:d=600" \
        -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:amplitude=0.25:seed=5:duration=600" \
        -filter_complex "[0]aformat=channel_layouts=stereo[a];[2]aformat=channel_layouts=stereo[c];[a][1][c]amix=inputs=3:normalize=0" \
        -c:a pcm_s16le "$work/input.wav"
fi

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }

"$build/wine-run" --start >/dev/null
t0=$(date +%s%N)
ffmpeg -nostdin -v error -y -stream_loop $((runs - 1)) -i "$work/input.wav" -c:a mp2 -b:a 224k -f mp2 \
    "$work/ffmpeg-loop.mp2"
t1=$(date +%s%N)
ffmpeg -nostdin -v error -y -i "$work/input.wav" -c:a mp2 -b:a 224k -f mp2 "$work/ffmpeg.mp2"
ff_total=$(seconds "$t0" "$t1")

t0=$(date +%s%N)
out=$("$build/wine-run" "$tool" bench "$(win "$work/input.wav")" "$(win "$work/suite.mp2")" --runs "$runs" \
    --bitrate 224 2>/dev/null)
t1=$(date +%s%N)
suite_total=$(seconds "$t0" "$t1")
suite_median=$(echo "$out" | sed -n 's/^encode: median \([0-9.]*\) s.*/\1/p')

ff_size=$(stat -c %s "$work/ffmpeg.mp2")
suite_size=$(stat -c %s "$work/suite.mp2")
awk -v r="$runs" -v ft="$ff_total" -v st="$suite_total" -v sm="$suite_median" -v fs="$ff_size" -v ss="$suite_size" 'BEGIN {
    printf "10 minutes of 48 kHz stereo at 224 kbit/s, %d encodes per process\n", r
    printf "ffmpeg -c:a mp2        %6.3f s per encode (whole process / %d)           %d bytes\n", ft / r, r, fs
    printf "suite encoder (Wine)   %6.3f s per encode (median inside the process)  %d bytes\n", sm, ss
    printf "                       %6.3f s per encode (whole process / %d)\n", st / r, r
    printf "ratio suite / ffmpeg   %6.2f (inside the process), %.2f (whole processes)\n", sm / (ft / r), (st / r) / (ft / r)
}'
rm -f "$work/ffmpeg-loop.mp2"
