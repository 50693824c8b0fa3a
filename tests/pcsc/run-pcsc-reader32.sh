#!/bin/sh
# Inside the PC/SC test rig: the 32-bit reader library over PC/SC (lib/pcsc/libqorv32.so of the
# 32-bit Linux build, on Debian's 32-bit libpcsclite) in the 32-bit JVM under qemu-i386, talking
# to the machine's own 64-bit pcscd. Serves the simulated reader with the tool's pcsc command,
# then runs the session tests of qorv.tool.PcscReaderTest with -Xcheck:jni.
# Usage: run-pcsc-reader32.sh CHANNEL JAR JAVA JAVA32 JUNIT_CONSOLE CLASSPATH LIBRARY_DIR
set -u
channel=$1 jar=$2 java=$3 java32=$4 console=$5 classpath=$6 lib=$7
here=$(cd "$(dirname "$0")" && pwd)
. "$here/serve-virtual-reader.sh"
serve_virtual_reader "$java" "$jar" "$channel"

# The tests wait for both cards themselves; the dump and restore test is left to the 64-bit run,
# since JUnit's temporary folders are listed whole, which a 32-bit JVM under qemu-i386 cannot
# always do on a 64-bit file system.
QORV_PCSC_TRACE=1 QORV_PCSC_READER="virtual reader 00 00" QORV_PCSC_CPU_READER="virtual reader 00 01" \
  "$java32" -Xcheck:jni -Djava.library.path="$lib" -Djavatq640.reader="$lib/pcsc/libqorv32.so" \
  -Dtest.field="$field" -cp "$console:$classpath" org.junit.platform.console.ConsoleLauncher \
  --disable-banner --disable-ansi-colors --details=tree --fail-if-no-tests \
  --select-method qorv.tool.PcscReaderTest#theDemosSession \
  --select-method qorv.tool.PcscReaderTest#theJavaApisSession \
  --select-method qorv.tool.PcscReaderTest#aCardTakenOutIsNoCard >"$work/tests.log" 2>&1
status=$?
cat "$work/tests.log"
if grep -q 'WARNING in native method' "$work/tests.log"; then
  echo "JNI checks reported a problem (see above)"
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo "virtual reader's log:"
  sed 's/^/  /' "$work/virtual-reader.log"
  echo "pcscd's log, last lines:"
  tail -n 40 "$PCSC_RIG_LOG" | sed 's/^/  /'
fi
exit "$status"
