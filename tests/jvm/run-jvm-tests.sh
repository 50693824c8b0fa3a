#!/bin/sh
# Runs the JUnit suites in a JVM with -Xcheck:jni, the classes on the JVM's own class path (so
# that security providers named in the security properties are found); fails on a failed test and on any warning
# or error that the JNI checks print.
# Usage: run-jvm-tests.sh JAVA CONSOLE_JAR CLASSPATH LIBRARY_PATH LOADER_PATH [junit options...]
# JVM_OPTIONS in the environment are handed to the JVM.
set -u
java=$1 console=$2 classpath=$3 library_path=$4 loader_path=$5
shift 5
log=$(mktemp)
trap 'rm -f "$log"' EXIT
LD_LIBRARY_PATH="$loader_path${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  "$java" -Xcheck:jni ${JVM_OPTIONS:-} -Djava.library.path="$library_path" \
  -cp "$console:$classpath" org.junit.platform.console.ConsoleLauncher \
  --disable-banner --details=summary --fail-if-no-tests "$@" >"$log" 2>&1
status=$?
cat "$log"
if grep -E -q 'WARNING in native method|FATAL ERROR in native method|^WARNING: JNI' "$log"; then
  echo "JNI checks reported a problem (see above)" >&2
  exit 1
fi
exit $status
