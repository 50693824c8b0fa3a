#!/bin/sh
# A Maven build uses the release as a user takes it: make dist's jar and pom installed, with the
# install line the README gives, into a repository folder of this test's own; then a project
# depending on qorv:javaTQ640, whose program is the README's first (its quick start, taken from
# the README itself), compiled and run against the jar's simulated reader, and its output
# checked. Maven runs offline; every plugin comes from Debian's /usr/share/maven-repo, mirrored.
# Usage: run-maven-test.sh DIST VERSION WORK   (WORK is made afresh, in the build folder)
set -eu
dist=$1 version=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
jar=$dist/javaTQ640-$version.jar
for file in "$jar" "$dist/pom.xml" "$dist/javaTQ640-$version-sources.jar" "$dist/javaTQ640-$version-javadoc.jar"; do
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
