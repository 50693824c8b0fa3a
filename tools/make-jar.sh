#!/bin/sh
# Packs javaTQ640.jar: the Java classes, and for each shipped platform the bridge, the simulated
# reader and its control library as resources the loader extracts (the simulated reader only when
# asked for, with -Djavatq640.reader=simulator, or by qorv.simulator's tests; the control library
# only for those). The simulated reader also ships beside the jar.
# Usage: make-jar.sh LINUX_BUILD LINUX_I386_BUILD WIN32_BUILD WIN64_BUILD
set -eu
linux=$1 linux32=$2 win32=$3 win64=$4
stage=$linux/jar-stage
rm -rf "$stage"
mkdir -p "$stage/qorv/native/linux-x86_64" "$stage/qorv/native/linux-x86" \
  "$stage/qorv/native/windows-x86" "$stage/qorv/native/windows-x86_64"
cp -R "$linux/classes/." "$stage/"
cp "$linux/lib/libjavaTQ640.so" "$linux/lib/libqorv32.so" "$linux/lib/libjavaTQ640sim.so" \
  "$stage/qorv/native/linux-x86_64/"
cp "$linux32/lib/libjavaTQ640.so" "$linux32/lib/libqorv32.so" "$linux32/lib/libjavaTQ640sim.so" \
  "$stage/qorv/native/linux-x86/"
cp "$win32/lib/javaTQ640.dll" "$win32/lib/QORV32.dll" "$win32/lib/javaTQ640sim.dll" "$stage/qorv/native/windows-x86/"
cp "$win64/lib/javaTQ640.dll" "$win64/lib/QORV32.dll" "$win64/lib/javaTQ640sim.dll" "$stage/qorv/native/windows-x86_64/"
# Debug information stays in the build tree; the jar carries what runs.
strip --strip-debug "$stage"/qorv/native/linux-x86_64/*.so "$stage"/qorv/native/linux-x86/*.so
i686-w64-mingw32-strip --strip-debug "$stage"/qorv/native/windows-x86/*.dll
x86_64-w64-mingw32-strip --strip-debug "$stage"/qorv/native/windows-x86_64/*.dll
# The loader keeps extracted copies by content, in folders named by these hashes.
for folder in "$stage"/qorv/native/*/; do
  (cd "$folder" && sha256sum -- * >SHA256SUMS)
done
# The tool's own jar may call native code: JDK 24 and later then print no warning for it.
version=$(head -n 1 "$(dirname "$0")/../VERSION")
cat >"$linux/jar-manifest" <<MANIFEST
Main-Class: qorv.tool.Main
Enable-Native-Access: ALL-UNNAMED
Implementation-Title: javaTQ640
Implementation-Version: $version
Automatic-Module-Name: qorv.javatq640
MANIFEST
# The module descriptor goes where only Java 11 and later look (the jar is then multi-release):
# Java 8 reads the classes as they are, and Java 9 and 10 take the jar as the automatic module
# of the same name.
jar --create --file "$linux/lib/javaTQ640.jar.tmp" --manifest "$linux/jar-manifest" -C "$stage" . \
  --release 11 -C "$linux/classes-11" .
mv "$linux/lib/javaTQ640.jar.tmp" "$linux/lib/javaTQ640.jar"
echo "built $linux/lib/javaTQ640.jar (beside it: $linux/lib/libqorv32.so, the simulated reader)"
