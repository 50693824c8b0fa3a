#!/bin/sh
# Inside the PC/SC test rig: serves the simulated reader to pcscd with the tool's pcsc command,
# then checks it with clients we did not write: OpenSC's opensc-tool and opensc-explorer, pyscard
# under Debian's python3, pcsc-tools' scriptor and pcsc_scan, the JDK's own "PC/SC" provider and
# cardpeek (access conditions and data, against the tool's inspect; a card our API formatted for
# NDEF, against what we wrote); and checks the reader library over PC/SC against a card we did not write (vsmartcard's vicc, in the rig's
# second reader) with pyscard beside it. Ends with a line "N passed, N failed".
# Usage: run-pcsc-tests.sh CHANNEL JAR JAVA JUNIT_CONSOLE TEST_CLASSES CPU_APDU_HARNESS
set -u
channel=$1 jar=$2 java=$3 console=$4 classes=$5 harness=$6
here=$(cd "$(dirname "$0")" && pwd)
. "$here/serve-virtual-reader.sh"
serve_virtual_reader "$java" "$jar" "$channel"

passed=0 failed=0
pass() { passed=$((passed + 1)); echo "PASS $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; shift; [ $# -gt 0 ] && printf '%s\n' "$@" | sed 's/^/     /'; }

# slots_holding N: waits until opensc-tool lists N of the virtual reader's slots with a card.
slots_holding() {
  for _ in $(seq 1 150); do
    opensc-tool --list-readers >"$work/readers" 2>&1
    [ "$(grep ' Yes ' "$work/readers" | grep -c 'javaTQ640 virtual reader')" -eq "$1" ] && return 0
    sleep 0.2
  done
  return 1
}
both_slots_ready() { slots_holding 2; }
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

# OpenSC navigating the CPU card as the ISO 7816-4 card it is: opensc-explorer, its commands on
# standard input, gives info on the MF and the DF, cds into the DF and cats every transparent EF;
# opensc-tool scripts send the same kinds of SELECT and READ BINARY.
# holds NAME FILE PATTERN...: the file holds every pattern.
holds() {
  name=$1 file=$2
  shift 2
  for pattern in "$@"; do
    grep -q -- "$pattern" "$file" || { fail "$name" "no line matches: $pattern" "$(cat "$file")"; return; }
  done
  pass "$name"
}
printf 'info\ncat 2F00\ncat 0001\ncd 1000\ninfo\ncat 1001\nquit\n' \
  | timeout 60 opensc-explorer --reader 1 >"$work/explorer" 2>&1
holds "opensc-explorer: info on the MF" "$work/explorer" "Dedicated File  ID 3F00" "Type attributes: *38"
holds "opensc-explorer: cat of the MF's EFs" "$work/explorer" "00000000: 44 49 52 3A 20 41 50 50" \
  "00000000: 43 41 52 44 48 4F 4C 44 45 52 3A 20 41 2E 20 4E CARDHOLDER: A. N" "00000030: 00 00 00 00"
holds "opensc-explorer: cd into DF 1000 and info on it" "$work/explorer" "OpenSC \[3F00/1000\]> info" \
  "Dedicated File  ID 1000" "DF name: *.xF0QSIMAP"
holds "opensc-explorer: cat of the DF's EF, 128 bytes" "$work/explorer" \
  "00000070: 70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F"
if grep -q -i -E "error|fail|not found|unable" "$work/explorer"; then
  fail "opensc-explorer: no command failed" "$(cat "$work/explorer")"
else
  pass "opensc-explorer: no command failed"
fi
opensc-tool --reader 1 -s "00 A4 00 00 02 3F 00 00" -s "00 A4 08 04 02 00 01 00" -s "00 B0 00 00 00" \
  -s "00 A4 04 00 07 F0 51 53 49 4D 41 50 00" -s "00 A4 09 0C 02 10 01" -s "00 B0 00 7E 41" >"$work/script" 2>&1
holds "opensc-tool: SELECT with an Le answers the FCI, or the FCP for P2 04" "$work/script" \
  "6F 0A 82 01 38 83 02 3F 00 8A 01 05" "62 11 80 02 00 40 82 01 01 83 02 00 01 88 01 08" \
  "6F 13 82 01 38 83 02 10 00 84 07 F0 51 53 49 4D"
holds "opensc-tool: READ BINARY with Le 00, and past the end, ends short with 6282" "$work/script" \
  "^00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " "^7E 7F ~.$"
if [ "$(grep -c "SW1=0x62, SW2=0x82" "$work/script")" -eq 2 ] && [ "$(grep -c "SW1=0x90, SW2=0x00" "$work/script")" -eq 4 ]; then
  pass "opensc-tool: two reads end short, the four SELECTs answer 90 00"
else
  fail "opensc-tool: two reads end short, the four SELECTs answer 90 00" "$(cat "$work/script")"
fi

expect "pyscard: readers, ATRs, keys, blocks, a wrong key, SELECT and READ BINARY" "every check holds" \
  /usr/bin/python3 "$here/pyscard_check.py"

# scriptor, one connection to the contactless slot: PC/SC Part 3's status words and Amendment 1's
# increment, each command with the answer it must get.
cat >"$work/part3.table" <<'TABLE'
FF B0 00 0C 10|69 82
FF D6 00 0C 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00|69 82
FF 82 00 00 05 FF FF FF FF FF|63 89
FF 82 00 40 06 FF FF FF FF FF FF|63 88
FF 82 80 00 06 FF FF FF FF FF FF|63 83
FF 82 40 00 06 FF FF FF FF FF FF|63 85
FF 86 00 00 05 01 00 0C 62 00|69 86
FF 86 00 00 05 01 00 0C 60 40|69 88
FF 86 00 00 05 01 00 0C 60 1E|69 84
FF 82 20 1E 06 FF FF FF FF FF FF|90 00
FF 86 00 00 05 01 00 0C 60 1E|90 00
FF D7 00 0D 05 00 00 00 00 0A|90 00
FF C2 00 03 0B A0 09 80 01 0D 81 04 05 00 00 00 00|C0 03 00 90 00 90 00
FF C2 00 03 0B A1 09 80 01 0D 81 04 02 00 00 00 00|C0 03 00 90 00 90 00
FF B1 00 0D 04|00 00 00 0D 90 00
FF C2 00 03 0B A0 09 80 01 11 81 04 01 00 00 00 00|C0 03 01 69 82 69 82
TABLE
cut -d'|' -f1 "$work/part3.table" >"$work/part3.script"
cut -d'|' -f2 "$work/part3.table" >"$work/part3.expected"
timeout 30 scriptor -r "javaTQ640 virtual reader 00 00" -p T=1 "$work/part3.script" >"$work/scriptor.log" 2>&1
sed -n 's/^< \(.*\) : .*/\1/p' "$work/scriptor.log" >"$work/part3.answered"
if cmp -s "$work/part3.expected" "$work/part3.answered"; then
  pass "scriptor: PC/SC Part 3's status words, key numbers, Amendment 1's increment and decrement"
else
  fail "scriptor: PC/SC Part 3's status words, key numbers, Amendment 1's increment and decrement" \
    "$(paste -d' ' "$work/part3.table" "$work/part3.answered")" "$(cat "$work/scriptor.log")"
fi

# pcsc_scan, which otherwise runs until stopped: both slots, the cards in them, their ATRs.
timeout 20 pcsc_scan -n -t 2 >"$work/pcsc_scan.log" 2>&1
if grep -q "ATR: 3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A" "$work/pcsc_scan.log" \
    && grep -q "ATR: 3B 8A 80 01" "$work/pcsc_scan.log" \
    && [ "$(grep -c 'Card inserted' "$work/pcsc_scan.log")" -ge 2 ]; then
  pass "pcsc_scan: both slots with a card, the storage-card ATR and the CPU card's"
else
  fail "pcsc_scan: both slots with a card, the storage-card ATR and the CPU card's" "$(cat "$work/pcsc_scan.log")"
fi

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

# The reader library and pyscard, one table of CPU-card APDUs each, against the reference card.
if /usr/bin/python3 "$here/reference_table.py" $((channel + 2)) "$here/reference-apdus.txt" "$harness" \
    >"$work/reference.log" 2>&1; then
  pass "the reader library and pyscard agree on the reference card (vicc), step by step"
else
  fail "the reader library and pyscard agree on the reference card (vicc), step by step" "$(cat "$work/reference.log")"
fi

# cardpeek_junit CLASS LOG: a JUnit class through the reader library over PC/SC, cardpeek told
# the virtual reader's memory-card slot as it names readers; fails on a failed test and on a JNI
# warning.
cardpeek_junit() {
  QORV_PCSC_READER="virtual reader 00 00" QORV_PCSC_CPU_READER="virtual reader 00 01" "$java" -Xcheck:jni \
    -Djava.library.path="$lib" -Djavatq640.reader="$lib/pcsc/libqorv32.so" \
    -Dtest.cardpeek.reader="pcsc://javaTQ640 virtual reader 00 00" -cp "$console:$classes:$jar" \
    org.junit.platform.console.ConsoleLauncher --disable-banner --details=summary --fail-if-no-tests \
    --select-class "$1" >"$2" 2>&1 && ! grep -q 'WARNING in native method' "$2"
}

# Debian's cardpeek reads a card whose sectors our API gave several access conditions, through
# the reader library over PC/SC: its decoded conditions and the data it read agree with inspect's.
# It writes sectors 1 to 9 of the virtual reader's card for good (some frozen): the virtual
# reader is served again after it.
if cardpeek_junit qorv.tool.CardpeekComparisonTest "$work/cardpeek.log"; then
  pass "cardpeek reads the conditions and data our API wrote as inspect says them"
else
  fail "cardpeek reads the conditions and data our API wrote as inspect says them" "$(cat "$work/cardpeek.log")"
fi

# cardpeek reads a card our API formatted for NDEF and wrote a message to, with the public keys
# alone: sectors 0 and 1, every block and each group's conditions, as we wrote them. It needs a
# card as delivered: the virtual reader is served again, once pcscd has seen its cards go.
end_virtual_reader
if slots_holding 0 && start_virtual_reader "$java" "$jar" "$channel" && both_slots_ready \
    && cardpeek_junit qorv.ndef.NdefCardpeekTest "$work/cardpeek-ndef.log"; then
  pass "cardpeek reads sectors 0 and 1 of a card our API formatted for NDEF as we wrote them"
else
  fail "cardpeek reads sectors 0 and 1 of a card our API formatted for NDEF as we wrote them" \
    "$(cat "$work/readers")" "$(cat "$work/cardpeek-ndef.log" 2>/dev/null)"
fi

# pcscd restarting: the virtual reader connects to the new one by itself. The old pcscd must have
# exited (a zombie, since the rig is its parent), its vpcd ports with it, before the new one
# binds them: gone from /run/pcscd is not yet gone.
old_pcscd=$(cat "$PCSC_RIG_PIDFILE")
kill "$old_pcscd"
for _ in $(seq 1 100); do
  state=$(sed 's/.*) //' "/proc/$old_pcscd/stat" 2>/dev/null | cut -c1)
  { [ -z "$state" ] || [ "$state" = Z ]; } && break
  sleep 0.1
done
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
