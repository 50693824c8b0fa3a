# make test: set up, build everything and run every test.  make demo: a Java program driving the
# reader through the library.  The build lives in build/ (BUILD_DIR).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
JAVA ?= java

.PHONY: all build deps test demo clean

all: build

deps:
	@sh tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure

demo: build
	$(JAVA) -Djava.library.path=$(BUILD_DIR)/lib -cp $(BUILD_DIR)/classes:$(BUILD_DIR)/examples Demo

clean:
	rm -rf $(BUILD_DIR)
