# Front for the CMake build: the short commands a newcomer needs.
BUILD ?= build
SAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
CLANGXX ?= clang++
JOBS ?= $(shell nproc)

.PHONY: all build programs demo test test-sanitize fuzz fuzz-if-clang check install package bench clean

all: build

# Everything, the test suite included.
build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The programs alone (kelvo, kelvo-check, kelvo-dump, side by side in
# $(BUILD)/) and their compressed pages: no test suite, so no GoogleTest.  A
# fresh build directory is set up without the tests; one that has them keeps
# them for `make check`.
programs:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DKELVO_TESTS=OFF) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target programs

# Compiles the shipped example control files into build/demo/area.dat and .ndx
# and shows what they hold.
demo: programs
	mkdir -p $(BUILD)/demo
	cd $(BUILD)/demo && $(abspath $(BUILD))/kelvo $(CURDIR)/examples/msgarea.ctl \
	  $(CURDIR)/examples/filearea.ctl $(CURDIR)/examples/newsgrps.ctl area
	$(BUILD)/kelvo-dump $(BUILD)/demo/area
	@echo
	@echo "programs: $(BUILD)/kelvo $(BUILD)/kelvo-check $(BUILD)/kelvo-dump"
	@echo "outputs:  $(BUILD)/demo/area.dat $(BUILD)/demo/area.ndx"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite again under the address and undefined-behaviour sanitizers.
test-sanitize:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKELVO_SANITIZE=ON >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Installs the programs (stripped), manual pages and bash completions under
# PREFIX (default /usr/local); DESTDIR=/some/root stages the installation there.
PREFIX ?= /usr/local
install: programs
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# The Debian package, build/kelvo_<version>_<arch>.deb.
package: programs
	cd $(BUILD) && cpack -G DEB

# Measures kelvo on generated 1000- and 10000-area sets against the durable
# floor (write, sync, rename, sync the directory) and the copy floor.
bench:
	bench/run.sh

# The fuzz targets under libFuzzer for FUZZ_SECONDS in all (the whole
# compile half of it, the tools' targets the rest), each checking what must
# hold for every input (needs clang++ and its libFuzzer runtime).
fuzz:
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(CLANGXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/seeds.sh $(FUZZ_BUILD)/seeds
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The fuzz run where this machine can build it.
fuzz-if-clang:
	@if printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' | \
	    $(CLANGXX) -x c++ -fsanitize=fuzzer - -o /dev/null >/dev/null 2>&1; then \
	  $(MAKE) --no-print-directory fuzz; \
	else \
	  echo "fuzz: skipped: $(CLANGXX) cannot build a libFuzzer target (Debian: apt-get install clang libclang-rt-dev)"; \
	fi

# Everything CI runs: the test suite, the same under the sanitizers, then
# a short fuzz run.
check:
	$(MAKE) --no-print-directory test
	$(MAKE) --no-print-directory test-sanitize
	$(MAKE) --no-print-directory fuzz-if-clang

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
