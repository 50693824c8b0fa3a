# make: build what a user needs: javaTQ640.jar (the classes, the tool and every bridge), the
# bridges and the simulated reader for Linux (64- and 32-bit) and Windows (32- and 64-bit), and
# the reader library over PC/SC; no tests.
# make test: set up, build everything, tests included, write dist/ and run every test, then
# make demo, make bench (short) and make fuzz (briefly), as a user types them.
# JOBS=N: how many compilers each build runs at once (default: the cores); make -jN does not
# reach the builds CMake runs.
# make demo: a Java program driving the reader through the library.
# make fuzz FUZZ_SECONDS=N [FUZZ_RUNS=M]: every fuzz target for N seconds each (and at most M
# executions each, or M messages for the virtual reader's driver), then each one's executions and
# findings.
# make dist: the release's artifacts in dist/.
# make bench: cost per call against the floors, JNA and FFM (BENCH_RUNS JVMs), each layer's cost,
# how soon cards are noticed, start-up, the simulator's throughput; tables, CSV and charts.
# BENCH_SHORT=1: each part once and briefly, its figures meaningless (make test's run).
# Builds: build/ (Linux), build-demo/ (the demo's, without tests), build-i386/ (32-bit Linux, run under qemu-i386), build-win32/ and
# build-win64/ (MinGW-w64 cross builds), build-asan/
# (clang, AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzer), build-tsan/
# (clang, ThreadSanitizer).
BUILD_DIR ?= build
I386_DIR ?= build-i386
DEMO_DIR ?= build-demo
WIN32_DIR ?= build-win32
WIN64_DIR ?= build-win64
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
TEST_FUZZ_SECONDS ?= 20
FUZZ_SECONDS ?= 600
FUZZ_RUNS ?= -1
JOBS ?= $(shell nproc)
JAVA ?= java

.PHONY: all build i386 windows jar dist sanitized tests deps deps-demo test demo fuzz bench clean

# What each build makes for a user; the tests are built by the tests target.
LINUX_PRODUCT = javaTQ640 qorv32 javaTQ640sim pcsc_qorv32 jni_header javaTQ640_junit5
I386_PRODUCT = javaTQ640 qorv32 javaTQ640sim
WINDOWS_PRODUCT = javaTQ640 qorv32 javaTQ640sim pcsc_qorv32

all: jar

deps:
	@sh tools/install-deps.sh

# What the demo needs and no more: a compiler, CMake and a JDK.
deps-demo:
	@sh tools/install-deps.sh demo

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ_SECONDS=$(TEST_FUZZ_SECONDS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(LINUX_PRODUCT)

# The bridge, the simulator and the scripted reader for 32-bit Linux; its JVM tests run the jar.
i386: deps
	cmake -S . -B $(I386_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-linux.cmake \
	  -DJAVATQ640_JAR=$(abspath $(BUILD_DIR))/lib/javaTQ640.jar
	cmake --build $(I386_DIR) -j $(JOBS) --target $(I386_PRODUCT)

windows: deps
	cmake -S . -B $(WIN32_DIR) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
	cmake --build $(WIN32_DIR) -j $(JOBS) --target $(WINDOWS_PRODUCT)
	cmake -S . -B $(WIN64_DIR) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake
	cmake --build $(WIN64_DIR) -j $(JOBS) --target $(WINDOWS_PRODUCT)

# Everything else the four builds make: the test suites, the scripted reader, the examples.
tests: build i386 windows
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cmake --build $(I386_DIR) -j $(JOBS)
	cmake --build $(WIN32_DIR) -j $(JOBS)
	cmake --build $(WIN64_DIR) -j $(JOBS)

# javaTQ640.jar, beside the simulated reader in $(BUILD_DIR)/lib: it carries all four bridges.
jar: build i386 windows
	sh tools/make-jar.sh $(BUILD_DIR) $(I386_DIR) $(WIN32_DIR) $(WIN64_DIR)

# dist/: the release's jar, sources and Javadoc jars, pom.xml, each platform's libraries, SHA256SUMS.
dist: jar
	sh tools/make-dist.sh $(BUILD_DIR) $(I386_DIR) $(WIN32_DIR) $(WIN64_DIR) dist

sanitized: deps
	CC=clang CXX=clang++ cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DJAVATQ640_SANITIZE=address -DFUZZ_SECONDS=$(TEST_FUZZ_SECONDS)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	CC=clang CXX=clang++ cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DJAVATQ640_SANITIZE=thread
	cmake --build $(TSAN_DIR) -j $(JOBS) --target simulator_tests

# dist/ too: a test installs the release into a Maven repository of its own.
test: tests jar dist sanitized
	MAKE="$(MAKE)" sh tests/run-suites.sh $(JOBS) $(BUILD_DIR) $(I386_DIR) $(WIN32_DIR) $(WIN64_DIR) $(ASAN_DIR) $(TSAN_DIR)

# The virtual reader's driver runs the jar's pcsc command.
fuzz: sanitized jar
	sh fuzz/run-all.sh $(ASAN_DIR) $(BUILD_DIR) $(FUZZ_SECONDS) $(FUZZ_RUNS)

# The demo's own build: the bridge, the simulated reader and the classes, no tests.
demo: deps-demo
	cmake -S . -B $(DEMO_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJAVATQ640_TESTS=OFF -DJAVATQ640_BENCH=OFF -DJAVATQ640_PCSC=OFF
	cmake --build $(DEMO_DIR) -j $(JOBS)
	$(JAVA) -Djava.library.path=$(DEMO_DIR)/lib -cp $(DEMO_DIR)/classes:$(DEMO_DIR)/examples Demo

bench: jar
	cmake --build $(BUILD_DIR) -j $(JOBS) --target bench_build
	sh bench/run-bench.sh $(BUILD_DIR)

clean:
	rm -rf dist $(BUILD_DIR) $(DEMO_DIR) $(I386_DIR) $(WIN32_DIR) $(WIN64_DIR) $(ASAN_DIR) $(TSAN_DIR)
