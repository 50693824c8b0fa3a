#!/bin/sh
# Checks that a QORV32.dll built here exports the 33 reader functions by their plain names, and
# nothing else; the simulated reader's, given its control definition, those and its control
# surface's functions.
# Usage: check-reader.sh OBJDUMP QORV32.dll QORV32.def [control.def]
set -eu
objdump=$1 dll=$2 reader_def=$3 control_def=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -n 's/^\(qo_[a-z_]*\)@[0-9]*$/\1/p' "$reader_def" >"$work/expected"
[ -n "$control_def" ] && sed -n 's/^\(qorvsim_[a-z_]*\)@[0-9]*$/\1/p' "$control_def" >>"$work/expected"
sort -o "$work/expected" "$work/expected"
"$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort >"$work/exports"
if ! diff -u "$work/expected" "$work/exports"; then
  echo "FAIL: $dll does not export exactly the 33 reader functions${control_def:+ and the control surface}"
  exit 1
fi
echo "$dll: the 33 reader functions${control_def:+ and the control surface}, by their plain names"
