# Corvala+ — top-level commands.
#   make run    install what is missing, build, start the suite
#   make test   install what is missing, build, run every test headless
#   make build  build only
#   make bench  build and run the benchmarks

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: build
	@$(BUILD_DIR)/corvala

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel $(JOBS) --timeout 600

bench: configure
	@scripts/install-deps --bench
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target corvala-bench
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/bench/corvala-bench

clean:
	@rm -rf $(BUILD_DIR)
