#!/bin/sh
# Checks that a QORV32.dll built here exports the 33 reader functions by their plain names.
# Usage: check-reader.sh OBJDUMP QORV32.dll QORV32.def
set -eu
objdump=$1 dll=$2 reader_def=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -n 's/^\(qo_[a-z_]*\)@[0-9]*$/\1/p' "$reader_def" | sort >"$work/expected"
"$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort >"$work/exports"
if ! diff -u "$work/expected" "$work/exports"; then
  echo "FAIL: $dll does not export exactly the 33 reader functions"
  exit 1
fi
echo "$dll: the 33 reader functions, by their plain names"
