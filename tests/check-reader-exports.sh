#!/bin/sh
# Checks that a libqorv32.so built here exports the 33 reader functions and nothing else; the
# simulated reader's, given its control header, those and the control surface's functions.
# Usage: check-reader-exports.sh libqorv32.so qorv32.h [qorvsim.h]
set -eu
library=$1 header=$2 control=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -n 's/.* QORV_CALL \(qo_[a-z_]*\)(.*/\1/p' "$header" >"$work/reader"
[ "$(wc -l <"$work/reader")" -eq 33 ] || { echo "FAIL: $header does not declare 33 reader functions"; exit 1; }
cp "$work/reader" "$work/expected"
[ -n "$control" ] && sed -n 's/.* QORV_CALL \(qorvsim_[a-z_]*\)(.*/\1/p' "$control" >>"$work/expected"
sort -o "$work/expected" "$work/expected"
nm -D --defined-only "$library" | awk '{ print $3 }' | sort >"$work/exports"
if ! diff -u "$work/expected" "$work/exports"; then
  echo "FAIL: $library does not export exactly the 33 reader functions${control:+ and the control surface}"
  exit 1
fi
echo "$library: the 33 reader functions${control:+ and the $(($(wc -l <"$work/expected") - 33)) control functions} and nothing else"
