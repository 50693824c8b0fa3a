#!/bin/sh
# Inside the PC/SC rig (tests/pcsc/rig.sh): the JDK's own "PC/SC" provider through pcscd, vpcd
# and the virtual reader serving the simulator. First the cost per operation, then, with the
# simulated field under a file's control, how soon a card's coming and going is noticed.
# Usage: rig-bench.sh CHANNEL JAR JAVA CLASSPATH
set -eu
channel=$1 jar=$2 java=$3 classpath=$4
work=$(mktemp -d)
reader_pid=""
stop_reader() {
  [ -z "$reader_pid" ] && return 0
  kill "$reader_pid" 2>/dev/null || true
  wait "$reader_pid" 2>/dev/null || true
  reader_pid=""
}
trap 'stop_reader; rm -rf "$work"' EXIT
pcsclite=/usr/lib/$(uname -m)-linux-gnu/libpcsclite.so.1

"$java" -jar "$jar" pcsc --vpcd "127.0.0.1:$channel" >"$work/reader.log" 2>&1 &
reader_pid=$!
short_option=""
[ "${BENCH_SHORT:-}" = 1 ] && short_option=-Dbench.short=true
# shellcheck disable=SC2086
"$java" $short_option -Dsun.security.smartcardio.library="$pcsclite" -cp "$classpath" qorv.bench.Layers jdk
stop_reader

# pcscd polls a reader without events of its own every 400 ms (pcsc-lite's status poll rate).
echo card >"$work/field"
QORV_SIM_FIELD_FILE=$work/field "$java" -jar "$jar" pcsc --vpcd "127.0.0.1:$channel" >"$work/reader.log" 2>&1 &
reader_pid=$!
# shellcheck disable=SC2086
"$java" $short_option -Dsun.security.smartcardio.library="$pcsclite" -cp "$classpath" qorv.bench.Noticing jdk "$work/field" 400
