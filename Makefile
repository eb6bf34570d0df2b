# Front for the CMake build: the short commands a newcomer needs.
BUILD ?= build
SAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Where bench/run.sh builds kelvo and the benchmark's own programs.
BENCH_BUILD ?= build-release
FUZZ_SECONDS ?= 60
CLANGXX ?= clang++
JOBS ?= $(shell nproc)
PROGRAMS = kelvo kelvo-check kelvo-dump kelvo-import

# CMake's build runs make inside make: its progress lines are what tells, not
# the "Entering directory" of each level.
MAKEFLAGS += --no-print-directory

.PHONY: all build programs windows demo test test-sanitize fuzz fuzz-if-clang check install package bench clean

all: build

# Everything, the test suite included.
build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	@echo "programs: $(addprefix $(BUILD)/,$(PROGRAMS))"

# The four programs alone (kelvo, kelvo-check, kelvo-dump and kelvo-import,
# side by side in $(BUILD)/) and their compressed pages: no test suite, so no
# GoogleTest.  A fresh build directory is set up without the tests; one that
# has them keeps them for `make check`.
programs:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DKELVO_TESTS=OFF) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target programs
	@echo "programs: $(addprefix $(BUILD)/,$(PROGRAMS))"

# The four programs for 64-bit Windows, cross-built with MinGW-w64 and
# linked statically (no DLL beside them): $(WIN_BUILD)/kelvo.exe and the
# tools' .exe files.
WIN_BUILD ?= build-windows
windows:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	  $(if $(wildcard $(WIN_BUILD)/CMakeCache.txt),,-DKELVO_TESTS=OFF) >/dev/null
	cmake --build $(WIN_BUILD) -j $(JOBS) --target $(PROGRAMS)
	@echo "programs: $(addsuffix .exe,$(addprefix $(WIN_BUILD)/,$(PROGRAMS)))"

# Compiles the shipped example control files into build/demo/area.dat and .ndx
# and shows what they hold.
demo: programs
	mkdir -p $(BUILD)/demo
	cd $(BUILD)/demo && $(abspath $(BUILD))/kelvo $(CURDIR)/examples/msgarea.ctl \
	  $(CURDIR)/examples/filearea.ctl $(CURDIR)/examples/newsgrps.ctl area
	$(BUILD)/kelvo-dump $(BUILD)/demo/area
	@echo
	@echo "programs: $(addprefix $(BUILD)/,$(PROGRAMS))"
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
# floor (write, sync, rename, sync the directory) and the copy floor.  It
# builds in $(BENCH_BUILD)/, the only build with the benchmark's programs.
bench:
	BENCH_BUILD=$(abspath $(BENCH_BUILD)) bench/run.sh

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

# Everything CI runs: the test suite (the installation, manual page,
# completion and Debian package tests among it), the Windows build's tests
# under Wine, the whole suite again under the sanitizers, then a minute of
# fuzzing (FUZZ_SECONDS) where clang++ can build the fuzz targets.
check:
	$(MAKE) --no-print-directory test
	$(MAKE) --no-print-directory test-windows
	$(MAKE) --no-print-directory test-sanitize
	$(MAKE) --no-print-directory fuzz-if-clang

# The Windows build's tests, run under Wine in a Wine prefix of its own
# inside the build directory, so that no setting of the user's ~/.wine plays
# a part: the GoogleTest suite built for Windows, the Windows host's own
# cases, the end-to-end table that runs each program of both builds on the
# same files and compares what they leave, and the check of the download.
# All of them run, whichever fails.
WIN_PREFIX = $(abspath $(WIN_BUILD))/wineprefix
# Wine's own debugging channels off, and no offer to install its .NET and
# HTML engines, which no program here uses.
WINE_ENV = WINEPREFIX=$(WIN_PREFIX) WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
VERSION = $(shell sed -n 's/^project.kelvo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

.PHONY: test-windows package-windows

test-windows: programs
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DKELVO_TESTS=ON -DKELVO_WIN_HOST_TESTS=ON >/dev/null
	cmake --build $(WIN_BUILD) -j $(JOBS) --target kelvo_tests kelvo_win_tests $(PROGRAMS)
	$(CXX) -std=c++20 -O2 -o $(WIN_BUILD)/gen_areas bench/gen_areas.cc
	@# A fresh prefix takes Wine a while to set up (about 20 s): once for
	@# the build directory.
	test -f $(WIN_PREFIX)/system.reg || $(WINE_ENV) wineboot -i >/dev/null 2>&1
	$(MAKE) --no-print-directory package-windows
	$(WINE_ENV) tests/windows_suite.sh $(WIN_BUILD)/tests/kelvo_tests.exe $(JOBS); status=$$?; \
	  $(WINE_ENV) wine $(WIN_BUILD)/kelvo_win_tests.exe --gtest_brief=1 || status=1; \
	  $(WINE_ENV) tests/windows_e2e.sh $(WIN_BUILD) $(BUILD) . $(WIN_BUILD)/gen_areas || status=1; \
	  $(WINE_ENV) tests/windows_package_test.sh $(WIN_BUILD)/kelvo-$(VERSION)-win64.zip . $(VERSION) || status=1; \
	  $(WINE_ENV) wineserver -k 2>/dev/null; exit $$status

# The Windows programs, the examples, README and the manual pages as plain
# text with CR LF line ends, in the folder Kelvo of
# $(WIN_BUILD)/kelvo-<version>-win64.zip.
package-windows:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	  $(if $(wildcard $(WIN_BUILD)/CMakeCache.txt),,-DKELVO_TESTS=OFF) >/dev/null
	cmake --build $(WIN_BUILD) -j $(JOBS) --target $(PROGRAMS)
	packaging/windows_zip.sh $(WIN_BUILD) . $(VERSION)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(WIN_BUILD)
