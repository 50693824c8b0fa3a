#!/bin/sh
# make fuzz: every fuzz target in turn, for SECONDS each (and at most RUNS executions, or RUNS
# messages for the virtual reader's driver, when given), then one line per target with its
# executions and findings. Fails when any target found anything.
# Usage: run-all.sh ASAN_BUILD LINUX_BUILD SECONDS [RUNS]
set -u
asan=$1 linux=$2 seconds=$3 runs=${4:--1}
here=$(dirname "$0")
mkdir -p "$asan/fuzz-corpus"
summary=""
failed=0
for target in bridge card_image simulator pcsc_reader; do
  echo "== ${target}_fuzzer"
  sh "$here/run-fuzzer.sh" "$asan/fuzz/${target}_fuzzer" "$here/corpus/$target" "$asan/fuzz-corpus/$target" \
    "$seconds" "$runs" >"$asan/fuzz-corpus/$target.out" 2>&1 || failed=1
  cat "$asan/fuzz-corpus/$target.out"
  summary="$summary$(tail -n 1 "$asan/fuzz-corpus/$target.out")
"
done
echo "== vpcd_driver"
sh "$here/run-vpcd-driver.sh" "$linux" "$seconds" "$runs" >"$asan/fuzz-corpus/vpcd.out" 2>&1 || failed=1
cat "$asan/fuzz-corpus/vpcd.out"
summary="$summary$(tail -n 1 "$asan/fuzz-corpus/vpcd.out")
"
echo "== summary"
printf '%s' "$summary"
exit "$failed"
