#!/bin/sh
# A Maven build uses the release as a user takes it: make dist's jar and pom installed, with the
# install line the README gives, into a repository folder of this test's own; then a project
# depending on qorv:javaTQ640, whose program is the README's first (its quick start, taken from
# the README itself), compiled and run against the jar's simulated reader, and its output
# checked. Then the test kit's JUnit 5 extension installed beside it, with the line its page
# gives, and a project testing its own card code with them (the page's e-purse, taken from the
# page) built and tested by mvn test, the jars alone bringing the simulated reader. Maven runs
# offline; every plugin comes from Debian's /usr/share/maven-repo, mirrored.
# Usage: run-maven-test.sh DIST VERSION WORK   (WORK is made afresh, in the build folder)
set -eu
dist=$1 version=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
jar=$dist/javaTQ640-$version.jar
junit5=$dist/javaTQ640-junit5-$version
for file in "$jar" "$dist/pom.xml" "$dist/javaTQ640-$version-sources.jar" "$dist/javaTQ640-$version-javadoc.jar" \
    "$junit5.jar" "$junit5.pom"; do
  [ -f "$file" ] || { echo "no $file: make dist writes the release first" >&2; exit 1; }
done

rm -rf "$work"
mkdir -p "$work"
cat >"$work/settings.xml" <<SETTINGS
<settings>
  <localRepository>$work/repository</localRepository>
  <offline>true</offline>
  <mirrors>
    <mirror><id>debian</id><mirrorOf>*</mirrorOf><url>file:///usr/share/maven-repo</url></mirror>
  </mirrors>
</settings>
SETTINGS
# Offline, Maven reads no remote repository unless its protocol is let through: the mirror's.
maven() {
  mvn -B -q -o -Dstyle.color=never -s "$work/settings.xml" -Daether.offline.protocols=file "$@" \
    >"$work/maven.log" 2>&1 || { cat "$work/maven.log"; echo "mvn $* failed" >&2; exit 1; }
}

maven install:install-file -Dfile="$jar" -DpomFile="$dist/pom.xml" \
  -Dsources="$dist/javaTQ640-$version-sources.jar" -Djavadoc="$dist/javaTQ640-$version-javadoc.jar"
installed=$work/repository/qorv/javaTQ640/$version
cmp "$jar" "$installed/javaTQ640-$version.jar"
cmp "$dist/pom.xml" "$installed/javaTQ640-$version.pom"

cp -R "$here/project" "$work/project"
sed -i "s/@VERSION@/$version/" "$work/project/pom.xml"
# The README's first Java block is the program a newcomer types in first.
mkdir -p "$work/project/src/main/java"
awk '/^```java$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$here/../../README.md" \
  >"$work/project/src/main/java/FirstCard.java"
grep -q "class FirstCard" "$work/project/src/main/java/FirstCard.java" \
  || { echo "the README's first Java block is not the FirstCard program" >&2; exit 1; }
# The Javadoc's overview shows the same program.
awk '/<pre>\{@code$/ { inside = 1; next } inside && /^\}<\/pre>$/ { exit } inside' "$here/../../java/overview.html" \
  | diff "$work/project/src/main/java/FirstCard.java" - \
  || { echo "the Javadoc overview's first program differs from the README's (above)" >&2; exit 1; }
cd "$work/project"
maven compile exec:exec
# Debian's Maven writes terminal resets around the program's output, even with colour off.
escape=$(printf '\033')
output=$(sed "s/$escape\[[0-9;]*m//g" "$work/maven.log" | grep -v '^$' || true)
if [ "$output" != "UID C25A197E" ]; then
  echo "expected the simulated card's UID, C25A197E; the program printed:" >&2
  echo "$output" >&2
  exit 1
fi
echo "installed qorv:javaTQ640:$version offline; a project on it compiled and ran: $output"

# The test kit's page gives the install line of the extension: the same as Maven runs here.
grep -q "^    mvn install:install-file -Dfile=dist/javaTQ640-junit5-1.0.0.jar -DpomFile=dist/javaTQ640-junit5-1.0.0.pom$" \
  "$here/../../docs/testing-your-code.md" || { echo "docs/testing-your-code.md lost the extension's install line" >&2; exit 1; }
cd "$work"
maven install:install-file -Dfile="$junit5.jar" -DpomFile="$junit5.pom"
cp -R "$here/purse" "$work/purse"
sed -i "s/@VERSION@/$version/" "$work/purse/pom.xml"
mkdir -p "$work/purse/src/main/java" "$work/purse/src/test/java" "$work/blocks"
awk -v out="$work/blocks" '/^```java$/ { inside = 1; n++; file = out "/" n ".java"; next }
  inside && /^```$/ { inside = 0; close(file); next } inside { print > file }' "$here/../../docs/testing-your-code.md"
for block in "$work"/blocks/*.java; do
  class=$(sed -n 's/^\(public \)\{0,1\}\(final \)\{0,1\}class \([A-Za-z0-9_]*\).*/\3/p' "$block" | head -n 1)
  case $class in
    *Test) mv "$block" "$work/purse/src/test/java/$class.java" ;;
    ?*) mv "$block" "$work/purse/src/main/java/$class.java" ;;
    *) echo "a Java block of docs/testing-your-code.md declares no class" >&2; exit 1 ;;
  esac
done
[ -f "$work/purse/src/test/java/PurseTest.java" ] || { echo "the page's PurseTest is gone" >&2; exit 1; }
cd "$work/purse"
maven test
tests=$(sed -n 's/^Tests run: \([0-9]*\), Failures: 0, Errors: 0, Skipped: 0, .*/\1/p' target/surefire-reports/PurseTest.txt)
[ -n "$tests" ] && [ "$tests" -gt 0 ] || { cat target/surefire-reports/PurseTest.txt >&2; exit 1; }
echo "installed qorv:javaTQ640-junit5:$version beside it; mvn test ran the e-purse's $tests tests over the jar's simulated reader"
