#!/bin/sh
# Checks that a test program's result reaches ctest for the right reason: a pass is exit code 0; a skip with
# no failure is the skip code, which every test entry declares (so it reads "Skipped", never "Passed"); a
# failure wins over a skip; a crash is reported by the program's own handler with its exit code 3, not taken
# for any failure at all (a missing DLL or a program that cannot start is a failure of another kind); a program
# that ends right after its tests, without its exit-time clean-up, still ends with their result.
# Usage: check_harness.sh WINE_RUN PROBE_EXE CTEST BUILD_DIR
wine_run=$1
probe=$2
ctest=$3
build=$4
skip_code=77
status=0

run() {
    out=$("$wine_run" "$probe" --gtest_filter="$1" 2>&1)
    rc=$?
}
expect() { # case filter, expected exit code, text the output must hold
    run "$1"
    case "$out" in
        *"$3"*) found=1 ;;
        *) found=0 ;;
    esac
    if [ "$rc" -ne "$2" ] || [ "$found" -ne 1 ]; then
        printf '%s\n' "$out"
        echo "FAIL: $1 ended with $rc (expected $2) and printed '$3': $found"
        status=1
    else
        echo "$1: exit code $rc, '$3': ok"
    fi
}

expect 'HarnessProbe.Passes' 0 '[  PASSED  ] 1 test'
expect 'HarnessProbe.Skips' $skip_code '[  SKIPPED ] HarnessProbe.Skips'
expect 'HarnessProbe.Passes:HarnessProbe.Skips' $skip_code '1 test skipped'
expect 'HarnessProbe.Skips:HarnessProbe.Fails' 1 '[  FAILED  ] HarnessProbe.Fails'
expect 'HarnessProbe.Crashes' 3 'test program crashed: exception 0xC0000005'
expect 'HarnessProbe.UnexpectedBoxIsDismissedAndReported' 0 '[  PASSED  ] 1 test'
expect 'HarnessProbe.FailsAndEndsRightAfterItsTests' 1 '[  FAILED  ] HarnessProbe.FailsAndEndsRightAfterItsTests'
expect 'HarnessProbe.Skips:HarnessProbe.FailsAndEndsRightAfterItsTests' 1 '1 FAILED TEST'
# A program that cannot start is no crash report.
out=$("$wine_run" "$probe.missing.exe" 2>&1)
rc=$?
case "$out" in
    *"test program crashed"*) echo "FAIL: a missing program was reported as a crash"; status=1 ;;
esac
[ "$rc" -ne 3 ] && [ "$rc" -ne 0 ] || { echo "FAIL: a missing program ended with $rc"; status=1; }

# What ctest itself makes of those exit codes, in a run of its own over two entries declared as the build
# declares its entries: the skipping one is listed as skipped, not passed, and the run does not fail.
scratch=$(mktemp -d)
cat >"$scratch/CTestTestfile.cmake" <<EOF
add_test(probe_passes "$wine_run" "$probe" "--gtest_filter=HarnessProbe.Passes")
add_test(probe_skips "$wine_run" "$probe" "--gtest_filter=HarnessProbe.Skips")
set_tests_properties(probe_passes probe_skips PROPERTIES SKIP_RETURN_CODE $skip_code)
EOF
summary=$(cd "$scratch" && "$ctest" 2>&1)
rc=$?
rm -rf "$scratch"
if [ "$rc" -eq 0 ] && printf '%s\n' "$summary" | grep -Eq 'probe_passes .*Passed' &&
    printf '%s\n' "$summary" | grep -Eq 'probe_skips .*Skipped' &&
    printf '%s\n' "$summary" | grep -Eq 'probe_skips \(Skipped\)'; then
    echo "ctest lists a skipping entry as skipped: ok"
else
    printf '%s\n' "$summary"
    echo "FAIL: ctest (exit code $rc) did not list the skipping entry as skipped"
    status=1
fi

# Every test entry of the build (the session's start and stop aside) declares the skip code.
missing=$(cd "$build" && "$ctest" --show-only=json-v1 | python3 -c '
import json, sys
for t in json.load(sys.stdin)["tests"]:
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    if t["name"] not in ("wine.start", "wine.stop") and props.get("SKIP_RETURN_CODE") != '$skip_code':
        print(t["name"])
')
if [ -n "$missing" ]; then
    echo "FAIL: test entries without the skip code:"
    printf '  %s\n' $missing
    status=1
else
    echo "every test entry reports a skip as skipped: ok"
fi
exit $status
