# Corvala+ — top-level commands.
#   make run    install what is missing, build the program only, start the suite
#   make test   install what is missing, build everything, run every test headless
#   make build  build everything
#   make bench  build and run the benchmarks

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Options for the native build tool: make's sub-makes would announce every
# folder they enter. Read once the build folder is configured.
NATIVE_FLAGS = $(if $(findstring Makefiles,$(shell sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' $(BUILD_DIR)/CMakeCache.txt 2>/dev/null)),--no-print-directory)
BUILD = cmake --build $(BUILD_DIR) --parallel $(JOBS)

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@$(BUILD) -- $(NATIVE_FLAGS)

run: configure
	@$(BUILD) --target corvala -- $(NATIVE_FLAGS)
	@$(BUILD_DIR)/corvala

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel $(JOBS) --timeout 600

bench: configure
	@scripts/install-deps --bench
	@$(BUILD) --target corvala-bench -- $(NATIVE_FLAGS)
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/bench/corvala-bench

clean:
	@rm -rf $(BUILD_DIR)
