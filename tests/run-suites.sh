#!/bin/sh
# make test's last step: every build's test suites, then the targets a user is told to type
# (make demo, make bench and make fuzz, briefly; make dist has run before, as make test needs
# it), then which failed.
# The 32-bit Wine suite spends most of its time waiting on Wine under qemu-i386 (making its
# prefix, starting each program), so the 32-bit Windows build's suites run beside the others
# from the start; their report follows the others'.
# MAKE: the make that runs the targets (the one running make test, so that its variables reach them).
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

# Each target as a user types it, over the builds made already; its whole output only if it fails.
target() {  # LOG MAKE-ARGUMENT...
  log=$linux/$1
  shift
  echo "== make $*"
  if ${MAKE:-make} --no-print-directory "$@" >"$log" 2>&1; then
    tail -n 3 "$log"
  else
    cat "$log"
    failed="$failed 'make $*'"
  fi
}
target make-demo.out demo JOBS="$jobs"
target make-bench.out bench BENCH_SHORT=1 JOBS="$jobs"
target make-fuzz.out fuzz FUZZ_SECONDS=2 JOBS="$jobs"

wait "$win32_suites" || failed="$failed $win32"
echo "== $win32"
cat "$win32/suites.out"

if [ -n "$failed" ]; then
  echo "make test: failed:$failed"
  exit 1
fi
echo "make test: every suite and target passed"
