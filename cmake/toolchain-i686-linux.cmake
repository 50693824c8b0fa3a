# 32-bit Linux on i686 (-m32), run under qemu-i386 user-mode emulation: the bridge's home word
# size and the reader library's __stdcall, as a 32-bit JVM on Windows meets them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L /)
# Debian's 32-bit JDK (openjdk-17-jdk-headless:i386) runs the JVM tests.
set(JAVATQ640_JAVA32_HOME /usr/lib/jvm/java-17-openjdk-i386)
