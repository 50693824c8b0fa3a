#!/bin/sh
# Reads a bridge DLL's version back with the MinGW tools: its version resource (the strings that
# Windows shows in the file's properties) and the marker the Java loader reads from the file.
# Usage: check-version.sh OBJCOPY javaTQ640.dll VERSION
set -eu
objcopy=$1 dll=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$objcopy" -O binary --only-section=.rsrc "$dll" "$work/rsrc"
# The resource's strings are UTF-16: without their zero bytes, each key runs into its value.
tr -d '\000' <"$work/rsrc" >"$work/text"
failed=0
for expected in "FileVersion$version" "ProductVersion$version" "OriginalFilenamejavaTQ640.dll" \
    "FileDescriptionjavaTQ640 native bridge" "ProductNamejavaTQ640"; do
  if grep -a -q -F "$expected" "$work/text"; then
    echo "version resource: $expected"
  else
    echo "FAIL: the version resource lacks $expected"
    failed=1
  fi
done
if grep -a -q -F "JAVATQ640-BRIDGE-VERSION:$version" "$dll"; then
  echo "loader's marker: JAVATQ640-BRIDGE-VERSION:$version"
else
  echo "FAIL: no JAVATQ640-BRIDGE-VERSION:$version marker"
  failed=1
fi
exit "$failed"
