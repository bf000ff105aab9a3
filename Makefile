# make run   the desktop program on the simulated ECU (installs what it needs)
# make test  every test: native, sanitizers, Windows under Wine, a bounded fuzz run
# make bench the benchmarks: the pure parts, then the live poll of both Linux programs (minutes)
.PHONY: all deps build build-asan build-windows build-fuzz run test test-native test-asan test-windows test-fuzz bench clean

all: build

deps:
	@scripts/install-deps.sh

define preset
	cmake --preset $(1) >/dev/null
	cmake --build --preset $(1)
endef

build: deps
	$(call preset,native)

build-asan: deps
	$(call preset,asan)

build-windows: deps
	$(call preset,windows)

build-fuzz: deps
	$(call preset,fuzz)

run: build
	@scripts/run.sh

test-native: build
	ctest --preset native

test-asan: build-asan
	ctest --preset asan

# The system tests of dashvane.exe need the native simulator.
test-windows: build build-windows
	ctest --preset windows

# The seed corpus once, then a bounded fuzz run.
test-fuzz: build-fuzz
	ctest --preset fuzz

test: deps
	$(MAKE) --no-print-directory test-native
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-windows
	$(MAKE) --no-print-directory test-fuzz

# Results in build/bench/ as text and JSON. Not part of `make test`: the
# figures are noisy and the poll runs take minutes.
bench: build
	@mkdir -p build/bench
	build/native/bench/micro_bench --benchmark_out=build/bench/micro.json --benchmark_out_format=json | tee build/bench/micro.txt
	python3 bench/poll_bench.py build/native build/bench

clean:
	rm -rf build
