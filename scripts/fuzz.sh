#!/usr/bin/env bash
# Runs every reader of outside input (or the READERs named) through the fuzz runner (tests/fuzz/README.md):
# CASES mutants each (default 1000000) of seed SEED (default 1), SUITE_JOBS readers side by side, each in its
# own process, then prints the count and the cases per second of every reader. Failing inputs are kept in
# build/fuzz-failures/, each reader's output in build/fuzz-logs/. Exit status 1 when a reader failed.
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

one() {
    local r=$1
    "$run" "$exe" --reader "$r" --cases "$cases" --seed "$seed" --corpus "$corpus" --out "$out" \
        >"$logs/$r.log" 2>&1
    echo $? >"$logs/$r.rc"
}
export -f one
export run exe cases seed corpus out logs
printf '%s\n' $readers | xargs -P "${SUITE_JOBS:-$(nproc)}" -I{} bash -c 'one {}'

failed=0
printf '%-10s %10s %10s %10s  %s\n' reader cases seconds cases/s result
for r in $readers; do
    rc=$(cat "$logs/$r.rc" 2>/dev/null || echo 1)
    summary=$(grep -a "^fuzz $r: .* cases (seed" "$logs/$r.log" | tail -1 | tr -d '\r')
    if [ "$rc" = 0 ] && [ -n "$summary" ]; then
        secs=$(sed -E 's/.* in ([0-9.]+) s, .*/\1/' <<<"$summary")
        rate=$(sed -E 's/.* s, ([0-9]+) cases\/s.*/\1/' <<<"$summary")
        printf '%-10s %10s %10s %10s  %s\n' "$r" "$cases" "$secs" "$rate" "no failure"
    else
        failed=1
        printf '%-10s %10s %10s %10s  %s\n' "$r" "$cases" - - "FAILED (exit $rc): see $logs/$r.log"
        grep -a -A1 '^FAILED' "$logs/$r.log" | sed 's/^/    /' || true
    fi
done
exit $failed
