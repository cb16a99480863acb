#!/usr/bin/env bash
# Throughput of the program-stream multiplexing loops beside ffmpeg's program-stream muxer (-c copy -f vob) on
# the same inputs, in the same run: both are timed as whole processes, start-up included, each writing its
# program stream to a file, and the median of several runs is printed as MB/s of input (video + audio).
#   ./scripts/bench-pesjoin.sh            # builds when needed, makes the inputs once (build/bench-pesjoin/)
#   PESJOIN_BENCH_RUNS=9 ./scripts/bench-pesjoin.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SUITE_BUILD_DIR:-$root/build}
runs=${PESJOIN_BENCH_RUNS:-5}
"$root/scripts/build.sh" >/dev/null
bench="$build/filters/pesjoin/bench/pesjoin_bench.exe"
work="$build/bench-pesjoin"
mkdir -p "$work"

ff() { ffmpeg -nostdin -v error -y "$@"; }

# name, video codec, size, bit rate, gop, seconds per piece, audio rate, audio bit rate, pieces joined
inputs=(
    "dvd mpeg2video 720x576 8M 12 60 48000 192k 5"
    "vcd mpeg1video 352x288 1150k 15 120 44100 224k 5"
    "short mpeg2video 720x576 6M 12 6 48000 192k 1"
)

make_input() {
    local name=$1 codec=$2 size=$3 rate=$4 gop=$5 secs=$6 arate=$7 abr=$8 pieces=$9
    [ -f "$work/$name.es" ] && [ -f "$work/$name.mp2" ] && return 0
    echo "making the $name input ($pieces x $secs s of $codec $size at $rate)..." >&2
    ff -f lavfi -i "testsrc2=size=$size:rate=25" -t "$secs" -c:v "$codec" -b:v "$rate" -g "$gop" -bf 2 \
        -f "$codec" "$work/$name.piece.es"
    ff -f lavfi -i "sine=frequency=440:sample_rate=$arate" -t "$((secs + 1))" -ac 2 -c:a mp2 -b:a "$abr" \
        -f mp2 "$work/$name.piece.mp2"
    # Joined pieces stay valid streams: each piece ends with a sequence end code and begins with a header.
    for _ in $(seq "$pieces"); do cat "$work/$name.piece.es"; done >"$work/$name.es"
    for _ in $(seq "$pieces"); do cat "$work/$name.piece.mp2"; done >"$work/$name.mp2"
    rm -f "$work/$name.piece.es" "$work/$name.piece.mp2"
}

# Median wall time in seconds of a command run $runs times after one warm-up run.
median_seconds() {
    local times=()
    "$@" >/dev/null 2>&1
    for _ in $(seq "$runs"); do
        local t0 t1
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1
        t1=$(date +%s%N)
        times+=("$(( (t1 - t0) / 1000 ))")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.3f", a[int((NR+1)/2)]/1e6}'
}

"$build/wine-run" --start >/dev/null
printf '%-6s %9s | %-25s | %-25s | %s\n' input "MB in" "ffmpeg -c copy -f vob" "pesjoin loops" "ratio"
for line in "${inputs[@]}"; do
    read -r name codec size rate gop secs arate abr pieces <<<"$line"
    make_input "$name" "$codec" "$size" "$rate" "$gop" "$secs" "$arate" "$abr" "$pieces"
    bytes=$(( $(stat -c %s "$work/$name.es") + $(stat -c %s "$work/$name.mp2") ))
    ts=$(median_seconds ffmpeg -nostdin -v error -y -i "$work/$name.es" -i "$work/$name.mp2" -map 0:v -map 1:a \
        -c copy -f vob "$work/$name.ffmpeg.vob")
    tp=$(median_seconds "$build/wine-run" "$bench" "Z:$work/$name.es" "Z:$work/$name.mp2" "Z:$work/$name.pesjoin.mpg")
    # The loops' own account of the last run: its time inside the program and in the loop with the writes.
    inside=$("$build/wine-run" "$bench" "Z:$work/$name.es" "Z:$work/$name.mp2" "Z:$work/$name.pesjoin.mpg" | tail -1)
    awk -v n="$name" -v b="$bytes" -v ts="$ts" -v tp="$tp" 'BEGIN {
        printf "%-6s %9.1f | %6.3f s %9.0f MB/s | %6.3f s %9.0f MB/s | %.2f\n", n, b / 1e6, ts, b / 1e6 / ts,
            tp, b / 1e6 / tp, ts / tp }'
    echo "       ($inside)"
    rm -f "$work/$name.ffmpeg.vob" "$work/$name.pesjoin.mpg"
done
