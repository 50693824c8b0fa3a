#!/bin/sh
# Packs javaTQ640.jar: the Java classes, and the bridge for each shipped platform as a resource
# the loader extracts. The simulated reader is not packed: it ships beside the jar.
# Usage: make-jar.sh LINUX_BUILD LINUX_I386_BUILD WIN32_BUILD WIN64_BUILD
set -eu
linux=$1 linux32=$2 win32=$3 win64=$4
stage=$linux/jar-stage
rm -rf "$stage"
mkdir -p "$stage/qorv/native/linux-x86_64" "$stage/qorv/native/linux-x86" \
  "$stage/qorv/native/windows-x86" "$stage/qorv/native/windows-x86_64"
cp -R "$linux/classes/." "$stage/"
cp "$linux/lib/libjavaTQ640.so" "$stage/qorv/native/linux-x86_64/"
cp "$linux32/lib/libjavaTQ640.so" "$stage/qorv/native/linux-x86/"
cp "$win32/lib/javaTQ640.dll" "$stage/qorv/native/windows-x86/"
cp "$win64/lib/javaTQ640.dll" "$stage/qorv/native/windows-x86_64/"
# Debug information stays in the build tree; the jar carries what runs.
strip --strip-debug "$stage/qorv/native/linux-x86_64/libjavaTQ640.so" "$stage/qorv/native/linux-x86/libjavaTQ640.so"
i686-w64-mingw32-strip --strip-debug "$stage/qorv/native/windows-x86/javaTQ640.dll"
x86_64-w64-mingw32-strip --strip-debug "$stage/qorv/native/windows-x86_64/javaTQ640.dll"
jar --create --file "$linux/lib/javaTQ640.jar" --main-class qorv.tool.Main -C "$stage" .
echo "built $linux/lib/javaTQ640.jar (beside it: $linux/lib/libqorv32.so, the simulated reader)"
