#!/bin/sh
# Runs a 64-bit Windows test program under wine64 in a throwaway prefix in the build tree.
# Usage: run-under-wine.sh PREFIX PROGRAM [ARGS...]
set -eu
prefix=$1
shift
mkdir -p "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine64
"$wine" "$@"
status=$?
wineserver -k 2>/dev/null || true
exit $status
