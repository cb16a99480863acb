#!/bin/sh
# Makes the golden word files again with the host-side second implementation (which first asserts every
# documented word of the examples) and compares them with the committed files, byte for byte.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
python3 "$here/golden/make_golden.py" "$out"
status=0
for f in "$out"/*; do
    name=$(basename "$f")
    if ! cmp "$f" "$here/golden/$name"; then
        echo "golden file $name differs from the second implementation"
        status=1
    fi
done
exit $status
