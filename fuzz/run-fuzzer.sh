#!/bin/sh
# Fuzzes for SECONDS (and, when RUNS is given, at most RUNS executions), starting from the seed
# corpus; new inputs go to a working corpus in the build tree so the repository's seeds stay as
# they are, and findings beside it (WORK_CORPUS-crash-…). The last line gives the executions and
# the findings of this run.
# Usage: run-fuzzer.sh FUZZER SEED_CORPUS WORK_CORPUS SECONDS [RUNS]
set -eu
fuzzer=$1 seeds=$2 work=$3 seconds=$4 runs=${5:--1}
name=$(basename "$fuzzer")
mkdir -p "$work"
started="$work.started"
touch "$started"
# A freed block stays unusable for the next 64 MB freed rather than 256: these targets free a
# few kilobytes an input, and the fuller quarantine cost a third of their speed in page faults.
: "${ASAN_OPTIONS:=quarantine_size_mb=64}"
export ASAN_OPTIONS
status=0
"$fuzzer" -max_total_time="$seconds" -runs="$runs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work-" "$work" "$seeds" >"$work.log" 2>&1 || status=$?
grep -v '^#[0-9]' "$work.log" | tail -n 60
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work.log")
findings=$(find "$(dirname "$work")" -maxdepth 1 -name "$(basename "$work")-*" -newer "$started" | wc -l)
echo "$name: ${executions:-0} executions, $findings findings"
exit "$status"
