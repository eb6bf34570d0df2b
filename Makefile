# Front for the CMake build: the short commands a newcomer needs.
BUILD ?= build
SAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: all build demo test test-sanitize check install package bench clean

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

# Measures kelvo on generated 1000- and 10000-area sets against the I/O floor.
bench:
	bench/run.sh

# Everything CI runs: the whole test suite.
check: test

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
