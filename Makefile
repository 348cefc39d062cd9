# The two set-up commands are `make run` and `make test`; the rest are their steps.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
TEST_DIR := build/test
REL_DIR := build/release
FUZZ_DIR := build/fuzz

.PHONY: all deps configure-test build-test test unit-test fuzz configure-release release run bench clean

all: release

deps:
	@bash scripts/install-deps

configure-test:
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
		-DMWK_SANITIZE=ON -DMWK_TESTS=ON >/dev/null

build-test: configure-test
	@cmake --build $(TEST_DIR) -j $(JOBS)

# Fuzzers run first so that the unit tests' summary closes the output.
test: deps build-test fuzz unit-test

unit-test:
	@cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

fuzz:
	@if command -v clang++ >/dev/null && ls tests/fuzz/*.cmake >/dev/null 2>&1; then \
		CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
			-DMWK_FUZZ=ON -DMWK_TESTS=ON >/dev/null && \
		cmake --build $(FUZZ_DIR) -j $(JOBS) --target mwk_fuzzers && \
		(cd $(FUZZ_DIR) && ctest --output-on-failure -j $(JOBS) -L fuzz); \
	else echo "fuzz: no fuzz targets or no clang, skipped"; fi

configure-release:
	@cmake -S . -B $(REL_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DMWK_TESTS=OFF -DMWK_BENCH=ON >/dev/null

release: deps configure-release
	@cmake --build $(REL_DIR) -j $(JOBS)

run: release
	@bash scripts/run

bench: release
	@for b in $(REL_DIR)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build
