#!/bin/sh
# make bench. Every figure comes from this one run:
#   1. the cost per call of seven methods against the JNI floor, the floor with the array
#      copies, the contract floor, JNA and (with a JDK 22 or newer) the FFM API, each in
#      BENCH_RUNS separate JVMs taken in turn;
#   2. what a block read and a 5-byte APDU cost through each layer over the simulator, the JDK's
#      own PC/SC provider included when the PC/SC rig can run here (root, pcscd, vpcd);
#   3. how soon our provider, and the JDK's through pcscd, notice a card come and go;
#   4. a JVM's start to its first call, with the bridge from java.library.path and from the jar;
#   5. the simulated reader's block reads per second from one thread and from four;
#   6. the test kit: a simulated reader of a test's own, with a card, opened and closed, beside a
#      plain block read;
# then the tables, CSV files and charts in BUILD_DIR/bench, and the bridge's own pieces timed
# natively. BENCH_SHORT=1 (make test's run): every part once and briefly, its figures
# meaningless; it checks only that each part completes and the report is written.
# Usage: run-bench.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
bench=$build/bench
jar=$build/lib/javaTQ640.jar
runs=${BENCH_RUNS:-5}
startups=21
short_options=""
native_time=0.2
simulator_options=""
if [ "${BENCH_SHORT:-}" = 1 ]; then
  runs=1 startups=1 short_options="-Dbench.short=true" native_time=0.001 simulator_options=--short
  echo "the short run: each part once and briefly, its figures meaningless"
fi
export BENCH_SHORT

# One core for every timed JVM: spread over the cores, the same JVM ran 10-20% apart from one
# start to the next, depending on where its thread landed.
pin=""
if command -v taskset >/dev/null 2>&1 && [ "$(nproc)" -ge 2 ]; then
  pin="taskset -c 1"
fi

major() { "$1" -version 2>&1 | sed -n 's/.*version "\([0-9]*\).*/\1/p' | head -n 1; }
java=$(command -v java)
ffm_java=""
for candidate in /usr/lib/jvm/*/bin/java; do
  [ -x "$candidate" ] || continue
  version=$(major "$candidate")
  if [ "${version:-0}" -ge 22 ] && { [ -z "$ffm_java" ] || [ "$version" -gt "$(major "$ffm_java")" ]; }; then
    ffm_java=$candidate
  fi
done

# The contract floor and ours share their JVMs, batch about: their ratio is the goal, and a JVM's
# own placement moved both by up to 40% from one start to the next.
implementations="floor arrays contract+ours jna"
options=$short_options
classpath=$build/classes:$bench/classes:/usr/share/java/jna.jar
if [ -n "$ffm_java" ]; then
  # Every JVM of this run is the newest one here.
  java=$ffm_java
  options="$options --enable-native-access=ALL-UNNAMED"
  "$(dirname "$ffm_java")/javac" --release 22 -cp "$bench/classes" -d "$bench/ffm-classes" \
    "$here"/java22/qorv/bench/FfmCalls.java
  classpath=$classpath:$bench/ffm-classes
  implementations="$implementations ffm"
  echo "JVM: $("$java" -version 2>&1 | head -n 1) (FFM API included)"
else
  echo "JVM: $("$java" -version 2>&1 | head -n 1); no JDK 22 or newer under /usr/lib/jvm, so no FFM column"
fi

results=$bench/results.txt
: >"$results"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run=1
while [ "$run" -le "$runs" ]; do
  for implementation in $implementations; do
    echo "calls, run $run/$runs: $implementation"
    # shellcheck disable=SC2086
    LD_LIBRARY_PATH=$bench/null $pin "$java" $options -Djava.library.path="$build/lib:$bench" \
      -Dbench.reader="$bench/null/libqorv32.so" -cp "$classpath" \
      qorv.bench.Harness "$implementation" | sed "s/^RESULT,/RESULT,$run,/" >>"$results"
  done
  run=$((run + 1))
done

echo "layers: the native methods, qorv.reader and our provider"
# shellcheck disable=SC2086
$pin "$java" $options -Djava.library.path="$build/lib" -cp "$classpath" qorv.bench.Layers ours >>"$results"

echo "noticing cards: our provider (50 of each wait)"
echo card >"$work/field"
# The provider polls every 25 ms (qorv.smartcardio.Deadline).
# shellcheck disable=SC2086
QORV_SIM_FIELD_FILE=$work/field "$java" $options -Djava.library.path="$build/lib" -cp "$classpath" \
  qorv.bench.Noticing ours "$work/field" 25 >>"$results"

rig_parts=""
vpcd=$(ls /usr/lib/pcsc/drivers/serial/libifdvpcd.so* 2>/dev/null | head -n 1 || true)
if [ "$(id -u)" = 0 ] && command -v pcscd >/dev/null 2>&1 && [ -n "$vpcd" ]; then
  echo "the JDK's PC/SC provider through pcscd and the virtual reader (about three minutes)"
  sh "$here/../tests/pcsc/rig.sh" 35990 sh "$here/rig-bench.sh" 35990 "$jar" "$java" "$classpath" >>"$results"
  rig_parts="LAYER,.*,JDK NOTICE,JDK"
else
  echo "no PC/SC rig here (it needs root, pcscd and vpcd): the JDK's provider is not measured"
fi

echo "start-up: $startups JVMs each way"
"$java" -cp "$classpath" qorv.bench.Startup "$startups" "$java" "$jar" "$bench/classes" "$build/lib" >>"$results"

echo "the test kit: a simulated reader of a test's own with its card, beside a block read"
# shellcheck disable=SC2086
$pin "$java" $options -Djava.library.path="$build/lib" -cp "$classpath" qorv.bench.TestKit >>"$results"

echo "the simulated reader's throughput"
# shellcheck disable=SC2086
"$bench/simulator_bench" $simulator_options >>"$results"

# Every part leaves its lines: one that ended early must not pass for a table of dashes.
# (A failed Harness JVM ends only its pipeline, so each implementation is looked for.)
set -f
for part in $(echo "$implementations" | sed 's/[+ ]/ /g; s/[^ ]*/RESULT,[0-9]*,&,/g') \
    "LAYER,.*,our provider," "NOTICE,our provider," STARTUP, SIMULATOR, $rig_parts; do
  grep -q "^$part" "$results" || { echo "make bench: no lines $part in $results" >&2; exit 1; }
done
set +f
"$java" -Djava.awt.headless=true -cp "$classpath" qorv.bench.Report "$results" "$bench"
echo "charts: $bench/results.png $bench/layers.png"
echo
echo "The bridge's own work and its pieces, over a fake JVM (native, Google Benchmark):"
"$bench/patterns_bench" --benchmark_min_time="$native_time"
