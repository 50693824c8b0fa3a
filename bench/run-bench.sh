#!/bin/sh
# Times the seven calls through the bridge, the JNI floor, JNA and (with a JDK 22 or newer)
# the FFM API, each in BENCH_RUNS separate JVMs, then prints the table and writes CSV and PNG;
# then the native benchmark of the patterns.
# Usage: run-bench.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
bench=$build/bench
runs=${BENCH_RUNS:-5}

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

implementations="floor arrays ours jna"
options=""
classpath=$build/classes:$bench/classes:/usr/share/java/jna.jar
if [ -n "$ffm_java" ]; then
  # Every column runs on the same JVM, the newest one here.
  java=$ffm_java
  options="--enable-native-access=ALL-UNNAMED"
  "$(dirname "$ffm_java")/javac" --release 22 -cp "$bench/classes" -d "$bench/ffm-classes" \
    "$(dirname "$0")"/java22/qorv/bench/FfmCalls.java
  classpath=$classpath:$bench/ffm-classes
  implementations="$implementations ffm"
  echo "JVM: $("$java" -version 2>&1 | head -n 1) (FFM API included)"
else
  echo "JVM: $("$java" -version 2>&1 | head -n 1); no JDK 22 or newer under /usr/lib/jvm, so no FFM column"
fi

results=$bench/results.txt
: >"$results"
run=1
while [ "$run" -le "$runs" ]; do
  for implementation in $implementations; do
    echo "run $run/$runs: $implementation"
    # shellcheck disable=SC2086
    LD_LIBRARY_PATH=$bench/null "$java" $options -Djava.library.path="$build/lib:$bench" \
      -Dbench.reader="$bench/null/libqorv32.so" -cp "$classpath" \
      qorv.bench.Harness "$implementation" >>"$results"
  done
  run=$((run + 1))
done

echo
echo "Median over $runs JVM runs of the median of 9 batches of 100,000 calls:"
"$java" -Djava.awt.headless=true -cp "$classpath" qorv.bench.Report "$results" \
  "$bench/results.csv" "$bench/results.png"
echo "CSV: $bench/results.csv  chart: $bench/results.png"
echo
echo "The bridge's own share, over the fake JVM (native, Google Benchmark):"
"$bench/patterns_bench" --benchmark_min_time=0.2
