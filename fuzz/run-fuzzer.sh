#!/bin/sh
# Fuzzes for SECONDS, starting from the seed corpus; new inputs go to a working corpus in the
# build tree so the repository's seeds stay as they are.
# Usage: run-fuzzer.sh FUZZER SEED_CORPUS WORK_CORPUS SECONDS
set -eu
fuzzer=$1 seeds=$2 work=$3 seconds=$4
mkdir -p "$work"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/../fuzz-" "$work" "$seeds"
