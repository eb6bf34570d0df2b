# Front for the CMake build: the short commands a newcomer needs.
BUILD ?= build
SAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
CLANGXX ?= clang++
JOBS ?= $(shell nproc)

.PHONY: all build demo test test-sanitize fuzz fuzz-if-clang check install package bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Compiles the shipped example control files into build/demo/area.dat and .ndx.
demo: build
	mkdir -p $(BUILD)/demo
	cd $(BUILD)/demo && ../kelvo ../../examples/msgarea.ctl ../../examples/filearea.ctl ../../examples/newsgrps.ctl area
	ls -l $(BUILD)/demo/area.dat $(BUILD)/demo/area.ndx

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite again under the address and undefined-behaviour sanitizers.
test-sanitize:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKELVO_SANITIZE=ON >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Installs the programs and manual pages under PREFIX (default /usr/local);
# DESTDIR=/some/root stages the installation there.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, build/kelvo_<version>_<arch>.deb.
package: build
	cd $(BUILD) && cpack -G DEB

# Measures kelvo on generated 1000- and 10000-area sets against the durable
# floor (write, sync, rename, sync the directory) and the copy floor.
bench:
	bench/run.sh

# The whole compile under libFuzzer for FUZZ_SECONDS, checking what must
# hold for every input (needs clang++ and its libFuzzer runtime).
fuzz:
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(CLANGXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target kelvo_fuzz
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
