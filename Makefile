# make run   the desktop program on the simulated ECU (installs what it needs)
# make test  every test: native, sanitizers, Windows under Wine, a bounded
#            fuzz run, and the release files of make dist
# make dist  the release files in build/dist/: Windows zips and installers
#            (64- and 32-bit) and the Debian package
# make bench the benchmarks: the pure parts, then the live poll of both
#            Linux programs (minutes); results in build/bench/
.PHONY: all deps deps-run deps-dist deps-test build build-asan build-windows build-windows32 build-fuzz \
	run dist test test-native test-asan test-windows test-fuzz test-dist bench clean

all: build

# Each task installs only the Debian packages it needs.
deps: deps-test

deps-run:
	@scripts/install-deps.sh run

deps-dist:
	@scripts/install-deps.sh dist

deps-test:
	@scripts/install-deps.sh test

define preset
	cmake --preset $(1) >/dev/null
	cmake --build --preset $(1)
endef

build: deps-run
	$(call preset,native)

build-asan: deps-test
	$(call preset,asan)

build-windows: deps-dist
	$(call preset,windows)

build-windows32: deps-dist
	$(call preset,windows32)

build-fuzz: deps-test
	$(call preset,fuzz)

# Only the three programs it runs; make test builds the rest.
run_targets = dashvane dashvane-cli dashvane-ecusim
run: deps-run
	cmake --preset native >/dev/null
	cmake --build --preset native --target $(run_targets)
	@scripts/run.sh

# Made anew each time, so no file of another version stays beside them.
dist: deps-dist build build-windows build-windows32
	rm -rf build/dist
	cmake --build --preset native --target dist
	cmake --build --preset windows --target dist
	cmake --build --preset windows32 --target dist
	@ls -l build/dist

# ctest runs this many tests at once (the test definitions say what must
# run alone); TEST_JOBS=1 runs them one at a time.
TEST_JOBS ?= $(shell nproc)
ctest = ctest --parallel $(TEST_JOBS) --preset

# A skipped QEMU test says why.
test-native: build
	$(ctest) native
	@cat build/native/system-tests/qemu/skipped 2>/dev/null || true

test-asan: build-asan
	$(ctest) asan

# The system tests of dashvane.exe need the native simulator.
test-windows: build build-windows
	$(ctest) windows

# The seed corpus once, then a bounded fuzz run.
test-fuzz: build-fuzz
	$(ctest) fuzz

# What make dist leaves: its files checked, the 64-bit installer run under
# Wine, the package installed into a throw-away root.
test-dist: deps-test dist
	@tests/dist/run_tests.sh

test: deps-test
	$(MAKE) --no-print-directory test-native
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-windows
	$(MAKE) --no-print-directory test-fuzz
	$(MAKE) --no-print-directory test-dist

# Results in build/bench/ as text and JSON. Not part of `make test`: the
# figures are noisy and the poll runs take minutes.
bench: deps-test build
	@mkdir -p build/bench
	build/native/bench/micro_bench --benchmark_out=build/bench/micro.json --benchmark_out_format=json | tee build/bench/micro.txt
	python3 bench/poll_bench.py build/native build/bench
	python3 bench/workshop_bench.py build/native build/bench

clean:
	rm -rf build
