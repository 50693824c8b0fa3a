# make test: set up, build everything (Linux and both Windows DLLs) and run every test.
# make demo: a Java program driving the reader through the library.
# Builds: build/ (Linux), build-win32/ and build-win64/ (MinGW-w64 cross builds).
BUILD_DIR ?= build
WIN32_DIR ?= build-win32
WIN64_DIR ?= build-win64
JOBS ?= $(shell nproc)
JAVA ?= java

.PHONY: all build windows deps test demo clean

all: build windows

deps:
	@sh tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

windows: deps
	cmake -S . -B $(WIN32_DIR) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
	cmake --build $(WIN32_DIR) -j $(JOBS)
	cmake -S . -B $(WIN64_DIR) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake
	cmake --build $(WIN64_DIR) -j $(JOBS)

test: build windows
	cd $(BUILD_DIR) && ctest --output-on-failure
	cd $(WIN32_DIR) && ctest --output-on-failure
	cd $(WIN64_DIR) && ctest --output-on-failure

demo: build
	$(JAVA) -Djava.library.path=$(BUILD_DIR)/lib -cp $(BUILD_DIR)/classes:$(BUILD_DIR)/examples Demo

clean:
	rm -rf $(BUILD_DIR) $(WIN32_DIR) $(WIN64_DIR)
