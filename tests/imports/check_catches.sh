#!/bin/sh
# Runs the import check (the command in the arguments) over a binary built to break its rules: the check must
# fail and name each break.
out=$("$@" 2>&1)
rc=$?
printf '%s\n' "$out"
if [ "$rc" -eq 0 ]; then
    echo "the check passed a binary built for Vista"
    exit 1
fi
for want in "imports GetTickCount64 from KERNEL32.dll" "imports InitializeSRWLock from KERNEL32.dll" \
            "imports dwmapi.dll, which is not on the list of allowed DLLs" \
            "subsystem version 6.0; Windows XP loads 5.1 or lower"; do
    case "$out" in
        *"$want"*) ;;
        *) echo "the check did not report: $want"; exit 1 ;;
    esac
done
echo "check caught every break"
