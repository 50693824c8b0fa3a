#!/bin/sh
# Installs the Debian packages the build and the tests need, if any is missing. As root it runs
# apt-get itself; otherwise it prints the exact command to run and stops.
# Usage: install-deps.sh [demo]   (demo: only what make demo needs: a compiler, CMake, a JDK)
set -eu

missing=""
need() {  # need PACKAGE PATH...: the package is wanted when none of the paths exists
  package=$1
  shift
  for path in "$@"; do
    if [ -e "$path" ] || command -v "$path" >/dev/null 2>&1; then return 0; fi
  done
  missing="$missing $package"
}

need cmake cmake
need make make
need g++ g++
need openjdk-17-jdk-headless javac
if [ "${1:-}" != demo ]; then
need libgtest-dev /usr/include/gtest/gtest.h
need junit5 /usr/share/java/junit-platform-console-standalone.jar
need g++-mingw-w64-i686 i686-w64-mingw32-g++-posix
need g++-mingw-w64-x86-64 x86_64-w64-mingw32-g++-posix
need binutils-mingw-w64-i686 i686-w64-mingw32-objdump
need wine64 /usr/lib/wine/wine64
need clang clang++
need libclang-rt-14-dev /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a
need valgrind valgrind
need libjna-java /usr/share/java/jna.jar
need libbenchmark-dev /usr/include/benchmark/benchmark.h
# Shared folders: users made for the tests (as root) play the attacker and the victim;
# python3 asks the kernel whether another process holds a lock.
need passwd useradd
need util-linux setpriv
need python3 /usr/bin/python3
# PC/SC: a private pcscd with the vpcd driver, and clients we did not write.
need pcscd pcscd
need vsmartcard-vpcd /etc/reader.conf.d/vpcd
need opensc opensc-tool
need pcsc-tools pcsc_scan
need python3-pyscard /usr/lib/python3/dist-packages/smartcard/__init__.py
# vsmartcard's vicc, a card written by others, and the cryptography it imports as Crypto.
need vsmartcard-vpicc vicc
need python3-pycryptodome /usr/lib/python3/dist-packages/Cryptodome/__init__.py
need iproute2 ip
# cardpeek, a card browser of others, reads what our API wrote; headless Chromium opens the page
# inspect writes.
need cardpeek cardpeek
need chromium chromium
need libpcsclite-dev /usr/include/PCSC/winscard.h
# The release in a Maven build, offline: Debian's Maven and the plugins the test's project runs
# (the JUnit BOM their poms import comes with junit5, above).
need maven mvn
need libmaven-install-plugin-java /usr/share/maven-repo/org/apache/maven/plugins/maven-install-plugin/3.1.0
need libmaven-compiler-plugin-java /usr/share/maven-repo/org/apache/maven/plugins/maven-compiler-plugin/3.10.1
need libmaven-resources-plugin-java /usr/share/maven-repo/org/apache/maven/plugins/maven-resources-plugin/3.3.0
need libexec-maven-plugin-java /usr/share/maven-repo/org/codehaus/mojo/exec-maven-plugin/3.1.0
# mvn test for the test kit's project: surefire, with its JUnit Platform provider.
need libsurefire-java /usr/share/maven-repo/org/apache/maven/plugins/maven-surefire-plugin/2.22.3
# NDEF: npm's ndef package, which the tests install into the build tree, reads what we write.
need nodejs node
need npm npm
# 32-bit Linux: the -m32 tool chain, user-mode emulation, and Debian's 32-bit JDK.
need g++-multilib /usr/lib/gcc/x86_64-linux-gnu/12/32/libstdc++.so
need qemu-user qemu-i386
need openjdk-17-jdk-headless:i386 /usr/lib/jvm/java-17-openjdk-i386/bin/java
# The 32-bit PC/SC reader library; 32-bit Wine, run whole under qemu-i386, for the 32-bit DLL.
need libpcsclite-dev:i386 /usr/lib/i386-linux-gnu/libpcsclite.so
need wine32:i386 /usr/lib/wine/wine
need wine /usr/bin/wine
fi

[ -z "$missing" ] && exit 0
command="apt-get install -y --no-install-recommends$missing"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  case "$missing" in *:i386*) echo "  dpkg --add-architecture i386" >&2 ;; esac
  echo "  apt-get update && $command" >&2
  exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
case "$missing" in
  *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
esac
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends$missing
