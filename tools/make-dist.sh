#!/bin/sh
# Writes dist/: the release's artifacts, as a build tool and a user take them.
#   javaTQ640-VERSION.jar          the classes and every bridge (java -jar runs the tool)
#   javaTQ640-VERSION-sources.jar  the Java sources
#   javaTQ640-VERSION-javadoc.jar  the Javadoc of the API's packages, those the module exports (built
#                                  with every doclint check)
#   pom.xml                        the artifact's coordinates and Java baseline
#   javaTQ640-junit5-VERSION.jar   the test kit's JUnit 5 extension, a jar of its own so that JUnit
#                                  is never the library's dependency, with its sources jar and
#   javaTQ640-junit5-VERSION.pom   its pom: it depends on javaTQ640 and on JUnit 5's API
#   PLATFORM/                      each platform's bridge with the simulated reader and its control
#                                  library (qorv.simulator's native side) beside it
#   SHA256SUMS                     a checksum for every file above
# dist/ is made whole in a folder beside it, then put in place.
# Usage: make-dist.sh LINUX_BUILD LINUX_I386_BUILD WIN32_BUILD WIN64_BUILD DIST
set -eu
linux=$1 linux32=$2 win32=$3 win64=$4 dist=$5
top=$(cd "$(dirname "$0")/.." && pwd)
version=$(head -n 1 "$top/VERSION")
stage=$(mktemp -d "$dist.tmp.XXXXXX")
trap 'rm -rf "$stage"' EXIT
name=javaTQ640-$version

cp "$linux/lib/javaTQ640.jar" "$stage/$name.jar"
jar --create --file "$stage/$name-sources.jar" -C "$top/java" . -C "$linux/generated/java" .
javadoc -Xdoclint:all -Werror -quiet -d "$stage/javadoc" -windowtitle "javaTQ640 $version" \
  -doctitle "javaTQ640 $version" -overview "$top/java/overview.html" -sourcepath "$top/java:$linux/generated/java" \
  qorv qorv.reader qorv.ndef qorv.simulator qorv.smartcardio
jar --create --file "$stage/$name-javadoc.jar" -C "$stage/javadoc" .
rm -rf "$stage/javadoc"

for platform in linux-x86_64:$linux:libjavaTQ640.so:libqorv32.so:libjavaTQ640sim.so \
    linux-x86:$linux32:libjavaTQ640.so:libqorv32.so:libjavaTQ640sim.so \
    windows-x86:$win32:javaTQ640.dll:QORV32.dll:javaTQ640sim.dll \
    windows-x86_64:$win64:javaTQ640.dll:QORV32.dll:javaTQ640sim.dll; do
  IFS=: read -r folder build bridge reader control <<PLATFORM
$platform
PLATFORM
  mkdir "$stage/$folder"
  cp "$build/lib/$bridge" "$build/lib/$reader" "$build/lib/$control" "$stage/$folder/"
done

# pom ARTIFACT DESCRIPTION [DEPENDENCIES]: a pom of the release's artifacts.
pom() {
  cat <<POM
<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://maven.apache.org/POM/4.0.0"
         xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
         xsi:schemaLocation="http://maven.apache.org/POM/4.0.0 https://maven.apache.org/xsd/maven-4.0.0.xsd">
  <modelVersion>4.0.0</modelVersion>
  <groupId>qorv</groupId>
  <artifactId>$1</artifactId>
  <version>$version</version>
  <packaging>jar</packaging>
  <name>$1</name>
  <description>$2</description>
  <properties>
    <maven.compiler.release>8</maven.compiler.release>
    <project.build.sourceEncoding>UTF-8</project.build.sourceEncoding>
  </properties>
${3:-}</project>
POM
}

pom javaTQ640 "The card reader's whole command set for Java: qorv.JavaTQ640 and its native bridges
    for Linux (x86, x86_64) and Windows (x86, x86_64), a Java-shaped API, a javax.smartcardio
    provider and a PC/SC virtual reader. The classes run on Java 8; the javax.smartcardio
    provider needs Java 11." >"$stage/pom.xml"

cp "$linux/lib/javaTQ640-junit5.jar" "$stage/javaTQ640-junit5-$version.jar"
jar --create --file "$stage/javaTQ640-junit5-$version-sources.jar" -C "$top/junit5" .
pom javaTQ640-junit5 "The JUnit 5 extension of javaTQ640's test kit: each test method gets a simulated
    reader of its own, with the cards @CardsInField names, closed after. For tests only." "  <dependencies>
    <dependency>
      <groupId>qorv</groupId>
      <artifactId>javaTQ640</artifactId>
      <version>$version</version>
    </dependency>
    <dependency>
      <groupId>org.junit.jupiter</groupId>
      <artifactId>junit-jupiter-api</artifactId>
      <version>5.9.2</version>
    </dependency>
  </dependencies>
" >"$stage/javaTQ640-junit5-$version.pom"

(cd "$stage" && find . -type f ! -name SHA256SUMS | sed 's#^\./##' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS)
rm -rf "$dist"
mv "$stage" "$dist"
trap - EXIT
echo "wrote $dist:"
(cd "$dist" && find . -type f | LC_ALL=C sort | sed 's#^\./#  #')
