#!/bin/sh
# The export table of tunerhw.dll: exactly GetTVParam, SetTVParam and TVCFG_SetCountry, at ordinals 1, 2, 3,
# under their plain names, as the programs that load the library take them. objdump lists each name with
# its index into the address table; the ordinal is that index plus the ordinal base.
set -eu
dll=$1
dump=$(i686-w64-mingw32-objdump -p "$dll")
base=$(printf '%s\n' "$dump" | sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\).*/\1/p')
actual=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed 1d |
    sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\([A-Za-z_0-9@]*\).*/\1 \2/p' |
    while read -r index name; do echo "$((index + base)) $name"; done)
expected='1 GetTVParam
2 SetTVParam
3 TVCFG_SetCountry'
if [ -z "$base" ] || [ "$actual" != "$expected" ]; then
    echo "exports of $dll (ordinal base '$base'):"
    printf '%s\n' "$actual"
    echo "expected:"
    printf '%s\n' "$expected"
    exit 1
fi
echo "exports OK"
