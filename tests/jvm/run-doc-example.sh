#!/bin/sh
# Compiles the Java files a page of the docs shows (each ```java block a whole file, named after
# the class it declares first) and runs the test classes among them (*Test) as run-jvm-tests.sh
# runs the JVM tests, so that the page's example works as written.
# Usage: run-doc-example.sh PAGE WORK JAVA JAVAC CONSOLE_JAR CLASSPATH LIBRARY_PATH
#   WORK is made afresh, in the build folder.
set -eu
page=$1 work=$2 java=$3 javac=$4 console=$5 classpath=$6 library_path=$7
rm -rf "$work"
mkdir -p "$work/blocks" "$work/src" "$work/classes"
awk -v out="$work/blocks" '
  /^```java$/ { inside = 1; n++; file = sprintf("%s/%03d.java", out, n); next }
  inside && /^```$/ { inside = 0; close(file); next }
  inside { print > file }' "$page"
for block in "$work"/blocks/*.java; do
  [ -e "$block" ] || { echo "$page shows no Java block" >&2; exit 1; }
  class=$(sed -n 's/^\(public \)\{0,1\}\(final \)\{0,1\}class \([A-Za-z0-9_]*\).*/\3/p' "$block" | head -n 1)
  [ -n "$class" ] || { echo "a Java block of $page declares no class: each is a whole file" >&2; exit 1; }
  mv "$block" "$work/src/$class.java"
done
"$javac" -Xlint:all -Werror -cp "$classpath:$console" -d "$work/classes" "$work"/src/*.java
selections=""
for test in "$work"/src/*Test.java; do
  [ -e "$test" ] && selections="$selections --select-class $(basename "$test" .java)"
done
[ -n "$selections" ] || { echo "$page shows no test class (*Test)" >&2; exit 1; }
# shellcheck disable=SC2086
exec sh "$(dirname "$0")/run-jvm-tests.sh" "$java" "$console" "$classpath:$work/classes" "$library_path" "" $selections
