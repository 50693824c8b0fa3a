#!/bin/sh
# Builds the virtual reader's driver (vpcd/VpcdDriver.java) and runs it against the jar's pcsc
# command for SECONDS, and at most MESSAGES messages when given, in LINUX_BUILD/fuzz-vpcd. Further
# arguments go to the driver: --seed N replays a run.
# Usage: run-vpcd-driver.sh LINUX_BUILD SECONDS [MESSAGES [--seed N]]
set -eu
build=$1 seconds=$2 messages=${3:--1}
shift $(($# < 3 ? $# : 3))
here=$(cd "$(dirname "$0")" && pwd)
work=$build/fuzz-vpcd
mkdir -p "$work/classes"
javac -Xlint:all -Werror -d "$work/classes" "$here/vpcd/VpcdDriver.java"
exec "${JAVA:-java}" -cp "$work/classes" VpcdDriver --jar "$build/lib/javaTQ640.jar" --work "$work" \
  --seconds "$seconds" --messages "$messages" "$@"
