#!/usr/bin/env bash
# Runs every reader of outside input (or the READERs named) through the fuzz runner (tests/fuzz/README.md):
# CASES mutants each (default 1000000) of seed SEED (default 1), SUITE_JOBS readers side by side, each in its
# own process, then prints the count and the cases per second of every reader. FUZZ_SHARDS=n splits each
# reader's cases into n ranges run side by side (the same cases as one run: a case follows from the seed and its
# number alone). Failing inputs are kept in build/fuzz-failures/, each run's output in build/fuzz-logs/. Exit
# status 1 when a reader failed.
#   scripts/fuzz.sh [CASES] [SEED] [READER...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SUITE_BUILD_DIR:-$root/build}
cases=${1:-1000000}
seed=${2:-1}
shift $(($# < 2 ? $# : 2))

"$root/scripts/setup.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
fi
cmake --build "$build" --target fuzzrun -j "${SUITE_JOBS:-$(nproc)}" -- --no-print-directory >/dev/null
corpus="$build/tests/fuzz/corpus"
"$root/tests/fuzz/make_corpus.sh" "$corpus"

run="$build/wine-run"
exe="$build/tests/fuzz/fuzzrun.exe"
out="$build/fuzz-failures"
logs="$build/fuzz-logs"
rm -rf "$logs"
mkdir -p "$out" "$logs"
"$run" --start >/dev/null
# Scratch registry keys of earlier runs that ended on a fault (each run deletes its own at its end).
"$run" reg delete 'HKCU\Software\SuiteFuzz' /f >/dev/null 2>&1 || true
readers=${*:-$("$run" "$exe" --list | cut -f1 | tr -d '\r')}

shards=${FUZZ_SHARDS:-1}
one() {
    local r=${1%.*} k=${1##*.}
    local per=$(((cases + shards - 1) / shards))
    local first=$((k * per))
    local n=$((cases - first < per ? cases - first : per))
    [ "$n" -gt 0 ] || { echo 0 >"$logs/$1.rc"; return; }
    "$run" "$exe" --reader "$r" --cases "$n" --first "$first" --seed "$seed" --corpus "$corpus" --out "$out" \
        >"$logs/$1.log" 2>&1
    echo $? >"$logs/$1.rc"
}
export -f one
export run exe cases seed corpus out logs shards
for r in $readers; do
    for k in $(seq 0 $((shards - 1))); do echo "$r.$k"; done
done | xargs -P "${SUITE_JOBS:-$(nproc)}" -I{} bash -c 'one {}'

failed=0
printf '%-10s %10s %10s %10s  %s\n' reader cases seconds cases/s result
for r in $readers; do
    total=0 secs=0 bad=""
    for k in $(seq 0 $((shards - 1))); do
        rc=$(cat "$logs/$r.$k.rc" 2>/dev/null || echo 1)
        [ -f "$logs/$r.$k.log" ] || continue
        summary=$(grep -a "^fuzz $r: .* cases (seed" "$logs/$r.$k.log" | tail -1 | tr -d '\r')
        if [ "$rc" = 0 ] && [ -n "$summary" ]; then
            total=$((total + $(sed -E 's/^fuzz [^:]*: ([0-9]+) cases.*/\1/' <<<"$summary")))
            s=$(sed -E 's/.* in ([0-9.]+) s, .*/\1/' <<<"$summary")
            secs=$(awk -v a="$secs" -v b="$s" 'BEGIN { print ((b + 0 > a + 0) ? b : a) }')
        else
            bad="$bad $k:$rc"
        fi
    done
    if [ -z "$bad" ]; then
        rate=$(awk -v n="$total" -v s="$secs" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }')
        printf '%-10s %10s %10s %10s  %s\n' "$r" "$total" "$secs" "$rate" "no failure"
    else
        failed=1
        printf '%-10s %10s %10s %10s  %s\n' "$r" "$total" - - "FAILED (shard:exit$bad): see $logs/$r.*.log"
        cat "$logs/$r".*.log 2>/dev/null | grep -a -A1 '^FAILED' | sed 's/^/    /' || true
    fi
done
exit $failed
