#!/bin/sh
# Installs npm's ndef package into FOLDER/node_modules at the version package-lock.json beside
# this script pins (its content checked against the lock's hash), for the NDEF tests that hold our
# encoder and decoder against it. Nothing is fetched when that version is there already, so a
# build tree that has it tests offline.
# Usage: install-npm-ndef.sh FOLDER
set -eu
here=$(cd "$(dirname "$0")" && pwd)
folder=$1
installed=$folder/node_modules/ndef/package.json
if [ -f "$installed" ] && grep -q '"version": "0.2.0"' "$installed" \
    && cmp -s "$here/package-lock.json" "$folder/package-lock.json"; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "npm is not installed: the NDEF tests read with npm's ndef package (Debian: apt-get install npm)" >&2
  exit 1
fi
mkdir -p "$folder"
cp "$here/package.json" "$here/package-lock.json" "$folder/"
cd "$folder"
npm ci --no-audit --no-fund --ignore-scripts
