#!/usr/bin/env bash
# Throughput and peak memory of the program-stream multiplexing loops beside ffmpeg's program-stream muxer
# (-c copy -f vob) on the same inputs, in the same run. Both are timed as whole processes, start-up included,
# each reading the elementary-stream files and writing its program stream to a file; the runs of the two
# alternate, and the median time (as MB/s of input, video + audio) and the largest peak resident memory are
# printed for each, with the ratio of the times.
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

# Runs a command once, appending "seconds peak-KiB" to the file $1.
measure() {
    local out=$1
    shift
    /usr/bin/time -f "%e %M" -a -o "$out" "$@" >/dev/null 2>&1
}

# The median of the first column and the largest second column of a file of "seconds KiB" lines.
summary() {
    sort -n "$1" | awk '{t[NR] = $1; if ($2 > m) m = $2} END {printf "%.3f %d", t[int((NR + 1) / 2)], m}'
}

"$build/wine-run" --start >/dev/null
printf '%-6s %9s | %-34s | %-34s | %s\n' input "MB in" "ffmpeg -c copy -f vob" "pesjoin loops" "time ratio"
for line in "${inputs[@]}"; do
    read -r name codec size rate gop secs arate abr pieces <<<"$line"
    make_input "$name" "$codec" "$size" "$rate" "$gop" "$secs" "$arate" "$abr" "$pieces"
    bytes=$(($(stat -c %s "$work/$name.es") + $(stat -c %s "$work/$name.mp2")))
    ffcmd=(ffmpeg -nostdin -v error -y -i "$work/$name.es" -i "$work/$name.mp2" -map 0:v -map 1:a -c copy
        -f vob "$work/$name.ffmpeg.vob")
    pjcmd=("$build/wine-run" "$bench" "Z:$work/$name.es" "Z:$work/$name.mp2" "Z:$work/$name.pesjoin.mpg")
    rm -f "$work/ff.times" "$work/pj.times"
    # One warm-up run each, so both read their inputs from the page cache.
    "${ffcmd[@]}" >/dev/null 2>&1
    "${pjcmd[@]}" >/dev/null 2>&1
    for _ in $(seq "$runs"); do
        measure "$work/ff.times" "${ffcmd[@]}"
        measure "$work/pj.times" "${pjcmd[@]}"
    done
    read -r ts fm <<<"$(summary "$work/ff.times")"
    read -r tp pm <<<"$(summary "$work/pj.times")"
    # The program's own account of a last run: its time, rate and peak working set inside Wine.
    inside=$("${pjcmd[@]}" | tail -1)
    awk -v n="$name" -v b="$bytes" -v ts="$ts" -v tp="$tp" -v fm="$fm" -v pm="$pm" 'BEGIN {
        printf "%-6s %9.1f | %6.3f s %5.0f MB/s %6.1f MiB peak | %6.3f s %5.0f MB/s %6.1f MiB peak | %.2f\n",
            n, b / 1e6, ts, b / 1e6 / ts, fm / 1024, tp, b / 1e6 / tp, pm / 1024, ts / tp }'
    echo "       ($inside)"
    rm -f "$work/$name.ffmpeg.vob" "$work/$name.pesjoin.mpg" "$work/ff.times" "$work/pj.times"
done
