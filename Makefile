# Every set-up step the project needs, wrapped: `make run` and `make test`
# work on a fresh Debian machine.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FILE ?=

.PHONY: all deps configure build run test bench bench-check clean

all: build

deps:
	@bash scripts/install-deps.sh

# Configured on every run: a step of install-deps.sh (the icon font) can
# bring files the configuration looks for, and a configure of an existing
# build folder takes a few seconds.
configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/app/pelmio $(FILE)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The benchmarks are outside the default build: `make test` neither builds
# nor runs them. bench-check compiles them quickly, unoptimised, only to see
# that they still build (CI runs it); bench builds them optimised and runs them,
# ending with one table of every figure beside its target (bench/targets.tsv).
bench-check: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DPELMIO_BENCH_CHECK=ON
	cmake --build $(BUILD_DIR) -j $(JOBS) --target pelmio_benchmarks

bench: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DPELMIO_BENCH_CHECK=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS) --target all pelmio_benchmarks
	QT_QPA_PLATFORM=offscreen bash scripts/run-bench.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
