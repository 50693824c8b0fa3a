#!/bin/sh
# Checks a JNI library of ours (libjavaTQ640.so, the bridge; libjavaTQ640sim.so, the simulated
# reader's control library): it exports exactly the JNI functions the generated header declares,
# needs libqorv32.so by name, and carries a RUNPATH (which LD_LIBRARY_PATH overrides), no RPATH.
# Usage: check-linux-exports.sh LIBRARY GENERATED_HEADER
set -eu
library=$1 header=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
grep -o 'Java_[A-Za-z0-9_]*' "$header" | sort -u >"$work/expected"
nm -D --defined-only "$library" | awk '{ print $3 }' | sort >"$work/exports"
if ! diff -u "$work/expected" "$work/exports"; then
  echo "FAIL: exports differ from the JNI header"
  failed=1
fi
readelf -d "$library" >"$work/dynamic"
grep -q 'NEEDED.*\[libqorv32\.so\]' "$work/dynamic" || { echo "FAIL: libqorv32.so is not a needed library"; failed=1; }
grep -q '(RPATH)' "$work/dynamic" && { echo "FAIL: an RPATH would take precedence over LD_LIBRARY_PATH"; failed=1; }
[ "$failed" -eq 0 ] && echo "$library: $(wc -l <"$work/exports") JNI exports, needs libqorv32.so, no RPATH"
exit "$failed"
