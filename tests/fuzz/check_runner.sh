#!/usr/bin/env bash
# The fuzz runner's own check: each reader with a fault on purpose (readers/selfcheck.cpp) must end the run as
# a failure of the right kind, say what happened, and keep an input that shows the fault again on replay.
set -uo pipefail
wine_run=${1:?usage: check_runner.sh WINE_RUN FUZZRUN OUT}
fuzzrun=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
failures=0
# reader  expected exit code  text the report must hold
while read -r reader code text; do
    log="$out/$reader.log"
    "$wine_run" "$fuzzrun" --reader "selfcheck.$reader" --cases 5000 --case-ms 2000 --out "$out" \
        --regress "$out/none" --corpus "$out/none" >"$log" 2>&1
    rc=$?
    kept=$(ls "$out"/selfcheck."$reader"-* 2>/dev/null | head -1)
    if [ "$rc" != "$code" ] || ! grep -q -- "$text" "$log" || [ -z "$kept" ]; then
        echo "selfcheck.$reader: exit $rc (expected $code), report or kept input missing:"
        cat "$log"
        failures=$((failures + 1))
        continue
    fi
    # The kept input shows the fault again.
    "$wine_run" "$fuzzrun" --reader "selfcheck.$reader" --replay "$kept" --case-ms 2000 --out "$out/replay" \
        >"$log.replay" 2>&1
    rrc=$?
    if [ "$rrc" != "$code" ]; then
        echo "selfcheck.$reader: the kept input $kept replays with exit $rrc (expected $code)"
        cat "$log.replay"
        failures=$((failures + 1))
        continue
    fi
    echo "selfcheck.$reader: caught ($(grep -m1 FAILED "$log"))"
done <<'CASES'
ReadPastInput 3 bytes past the end of a
WritePastBlock 3 past the end of a 100-byte block
WriteIntoSlack 1 past the end of a 13-byte block (found at free)
WriteAfterFree 1 a write to byte 3 of a freed 40-byte block (found at the end of the case)
ReadAfterFree 3 byte 0 of a freed 10000-byte block
LeakBlock 1 memory leaked: 1 blocks of 28 bytes
LeakHandle 1 a handle leaked
Hang 4 of it computing (an endless loop?)
WrongResult 1 the reader says its result is wrong
Throws 1 a C++ exception left the reader
CASES
exit $((failures > 0))
