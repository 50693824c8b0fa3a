#!/bin/sh
# Checks that a libqorv32.so built here exports the 33 reader functions and nothing else.
# Usage: check-reader-exports.sh libqorv32.so qorv32.h
set -eu
library=$1 header=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -n 's/.* QORV_CALL \(qo_[a-z_]*\)(.*/\1/p' "$header" | sort >"$work/expected"
nm -D --defined-only "$library" | awk '{ print $3 }' | sort >"$work/exports"
if [ "$(wc -l <"$work/expected")" -ne 33 ] || ! diff -u "$work/expected" "$work/exports"; then
  echo "FAIL: $library does not export exactly the 33 reader functions"
  exit 1
fi
echo "$library: the 33 reader functions and nothing else"
