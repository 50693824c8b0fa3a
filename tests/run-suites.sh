#!/bin/sh
# make test's last step: every build's test suites, then which failed.
# The 32-bit Wine suite spends most of its time waiting on Wine under qemu-i386 (making its
# prefix, starting each program), so the 32-bit Windows build's suites run beside the others
# from the start; their report follows the others'.
# Usage: run-suites.sh JOBS LINUX I386 WIN32 WIN64 ASAN TSAN
set -u
jobs=$1 linux=$2 i386=$3 win32=$4 win64=$5 asan=$6 tsan=$7
failed=""

(cd "$win32" && ctest --output-on-failure) >"$win32/suites.out" 2>&1 &
win32_suites=$!

suites() {  # FOLDER CTEST-ARGUMENT...
  folder=$1
  shift
  echo "== $folder"
  (cd "$folder" && ctest --output-on-failure "$@") || failed="$failed $folder"
}
suites "$linux" -j "$jobs"
suites "$i386"
suites "$win64"
suites "$asan" -j "$jobs"
suites "$tsan" -R simulator_tests

wait "$win32_suites" || failed="$failed $win32"
echo "== $win32"
cat "$win32/suites.out"

if [ -n "$failed" ]; then
  echo "make test: suites failed in:$failed"
  exit 1
fi
echo "make test: every suite passed"
