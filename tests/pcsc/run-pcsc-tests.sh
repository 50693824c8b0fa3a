#!/bin/sh
# Inside the PC/SC test rig: serves the simulated reader to pcscd with the tool's pcsc command,
# then checks it with clients we did not write: OpenSC's opensc-tool, pyscard under Debian's
# python3, and the JDK's own "PC/SC" provider. Ends with a line "N passed, N failed".
# Usage: run-pcsc-tests.sh CHANNEL JAR JAVA JUNIT_CONSOLE TEST_CLASSES
set -u
channel=$1 jar=$2 java=$3 console=$4 classes=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
field=$work/field
echo card >"$field"
QORV_SIM_FIELD_FILE=$field "$java" -jar "$jar" pcsc --vpcd "127.0.0.1:$channel" >"$work/virtual-reader.log" 2>&1 &
reader_pid=$!
trap 'kill $reader_pid 2>/dev/null; wait $reader_pid 2>/dev/null; rm -rf "$work"' EXIT

passed=0 failed=0
pass() { passed=$((passed + 1)); echo "PASS $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; shift; [ $# -gt 0 ] && printf '%s\n' "$@" | sed 's/^/     /'; }

# Both slots hold a card once opensc-tool lists them so.
both_slots_ready() {
  for _ in $(seq 1 150); do
    opensc-tool --list-readers >"$work/readers" 2>&1
    [ "$(grep -c ' Yes ' "$work/readers")" -eq 2 ] && return 0
    sleep 0.2
  done
  return 1
}
if both_slots_ready; then pass "opensc-tool lists both slots, each with a card"
else fail "opensc-tool lists both slots, each with a card" "$(cat "$work/readers")" "$(cat "$work/virtual-reader.log")"; fi

# expect NAME PATTERN COMMAND...: the command's output holds the pattern.
expect() {
  name=$1 pattern=$2
  shift 2
  output=$("$@" 2>&1)
  if printf '%s' "$output" | grep -q -- "$pattern"; then pass "$name"; else fail "$name" "$output"; fi
}
expect "opensc-tool: SELECT MF on the contact slot answers 90 00" "SW1=0x90, SW2=0x00" \
  opensc-tool --reader 1 --send-apdu 00A4000C023F00
expect "opensc-tool: the storage-card ATR of a 1K card" "3b:8f:80:01:80:4f:0c:a0:00:00:03:06:03:00:01:00:00:00:00:6a" \
  opensc-tool --reader 0 --atr
expect "opensc-tool: the UID" "C2 5A 19 7E" opensc-tool --reader 0 --send-apdu FFCA000000
expect "opensc-tool: SELECT and READ BINARY on the contact slot" "43 41 52 44 48 4F 4C 44 45 52" \
  opensc-tool --reader 1 --send-apdu 00A40000020001 --send-apdu 00B000000A
expect "opensc-tool: a block read without authentication: security status not satisfied" "SW1=0x69, SW2=0x82" \
  opensc-tool --reader 0 --send-apdu FFB0000410

expect "pyscard: readers, ATRs, keys, blocks, a wrong key, SELECT and READ BINARY" "every check holds" \
  /usr/bin/python3 "$here/pyscard_check.py"

if "$java" -Dsun.security.smartcardio.library=/usr/lib/x86_64-linux-gnu/libpcsclite.so.1 \
    -Dtest.field="$field" -cp "$console:$classes" org.junit.platform.console.ConsoleLauncher \
    --disable-banner --details=summary --fail-if-no-tests --select-class pcsc.JdkProviderTest \
    >"$work/jdk.log" 2>&1; then
  pass "the JDK's PC/SC provider: storage card, CPU card, a card taken out and put back"
else
  fail "the JDK's PC/SC provider: storage card, CPU card, a card taken out and put back" "$(cat "$work/jdk.log")"
fi

# Our javax.smartcardio provider against the JDK's, scenario by scenario: ours over the simulator
# in the test's JVM (reader port 2), the JDK's through pcscd and the virtual reader (port 1).
echo card >"$work/field-ours"
if QORV_SIM_FIELD_FILE=$work/field-ours "$java" -Dsun.security.smartcardio.library=/usr/lib/x86_64-linux-gnu/libpcsclite.so.1 \
    -Dtest.field.jdk="$field" -Dtest.field.ours="$work/field-ours" -cp "$console:$classes:$jar" \
    org.junit.platform.console.ConsoleLauncher --disable-banner --details=summary --fail-if-no-tests \
    --select-class client.DifferentialTest >"$work/differential.log" 2>&1; then
  pass "our provider and the JDK's agree on every scenario"
else
  fail "our provider and the JDK's agree on every scenario" "$(cat "$work/differential.log")"
fi

# The reader library over PC/SC in the simulator's place: the same Java code through pcscd.
lib=$(dirname "$jar")
if QORV_PCSC_TRACE=1 QORV_PCSC_READER="virtual reader 00 00" QORV_PCSC_CPU_READER="virtual reader 00 01" "$java" -Xcheck:jni \
    -Djava.library.path="$lib" -Djavatq640.reader="$lib/pcsc/libqorv32.so" -Dtest.field="$field" \
    -cp "$console:$classes:$jar" org.junit.platform.console.ConsoleLauncher --disable-banner \
    --details=summary --fail-if-no-tests --select-class qorv.tool.PcscReaderTest >"$work/pcsc-reader.log" 2>&1 \
    && ! grep -q 'WARNING in native method' "$work/pcsc-reader.log"; then
  pass "the reader library over PC/SC: the demo's session, the Java API, dump and restore, a card taken out"
else
  fail "the reader library over PC/SC: the demo's session, the Java API, dump and restore, a card taken out" \
    "$(cat "$work/pcsc-reader.log")"
fi

# pcscd restarting: the virtual reader connects to the new one by itself.
kill "$(cat "$PCSC_RIG_PIDFILE")"
for _ in $(seq 1 50); do [ -S /run/pcscd/pcscd.comm ] || break; sleep 0.1; done
pcscd --foreground --config "$PCSC_RIG_CONFIG" --info >>"$PCSC_RIG_LOG" 2>&1 &
echo $! >"$PCSC_RIG_PIDFILE"
if both_slots_ready; then
  expect "after pcscd restarted: SELECT MF answers 90 00" "SW1=0x90, SW2=0x00" \
    opensc-tool --reader 1 --send-apdu 00A4000C023F00
else
  fail "after pcscd restarted, both slots hold a card again" "$(cat "$work/readers")" "$(cat "$work/virtual-reader.log")"
fi

kill $reader_pid 2>/dev/null
wait $reader_pid 2>/dev/null
if [ "$failed" -ne 0 ]; then
  echo "pcscd's log, last lines:"
  tail -n 60 "$PCSC_RIG_LOG" | sed 's/^/  /'
fi
echo "virtual reader's log:"
sed 's/^/  /' "$work/virtual-reader.log"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
