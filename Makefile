# make test  - install dependencies, build with sanitizers (the benchmark
#              programs included, not run), run every test
# make test-newest - the GNOME and sway tests again, against Debian unstable's
#              Mutter, PipeWire, WirePlumber and sway (not in CI)
# make bench - build optimised and print the benchmark tables
# make run   - start the desktop application (on macOS: build and open Vantrel.app)
# make fuzz  - build the libFuzzer targets with clang and run each FUZZ_SECONDS
# make package - build the Debian package (build/vantrel_VERSION_ARCH.deb)
.PHONY: deps test test-newest bench run fuzz package clean

# One folder per purpose: CMake keeps the flags of each configure in its
# cache, so a folder shared by two of them would carry one's flags (the
# package's hardening) into the other's programs (the benchmarks).
TEST_BUILD ?= build/test
BENCH_BUILD ?= build/bench
RUN_BUILD ?= build/run
PACKAGE_BUILD ?= build/package
FUZZ_BUILD ?= build/fuzz
FUZZ_SECONDS ?= 300
JOBS ?= $(shell nproc 2>/dev/null || sysctl -n hw.ncpu)
SYSTEM := $(shell uname)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# The Debian suites whose compositors the GNOME and sway tests also run
# against (scripts/desktop-root; install-deps makes trixie's root), and the
# newest one, for make test-newest.
DESKTOP_SUITES ?= trixie
NEWEST_SUITE ?= sid
TEST_CONFIGURE = cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DVANTREL_SANITIZE=ON -DVANTREL_BUILD_TESTS=ON

# Each target installs what its purpose needs: running the app needs none
# of the test suite's browsers, compositors or desktop roots.
deps:
	bash scripts/install-deps test

test: deps
	$(TEST_CONFIGURE) "-DVANTREL_DESKTOP_SUITES=$(DESKTOP_SUITES)"
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# The test build, of only what the tests labelled desktop_root run; those
# tests, with the newest suite's root in place of the others (the next make
# test puts them back).
test-newest: deps
	$(SUDO) bash scripts/desktop-root make $(NEWEST_SUITE)
	$(TEST_CONFIGURE) "-DVANTREL_DESKTOP_SUITES=$(NEWEST_SUITE)"
	cmake --build $(TEST_BUILD) -j $(JOBS) --target desktop_root_tests
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) -L desktop_root

bench:
	bash scripts/install-deps bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_BENCH=ON -DVANTREL_BUILD_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	cmake --build $(BENCH_BUILD) --target run_benchmarks

ifeq ($(SYSTEM),Darwin)
# macOS: the release build of Vantrel.app (signed ad hoc), opened like any app.
run:
	bash scripts/install-deps run
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS) --target vantrel
	open $(RUN_BUILD)/Vantrel.app
else
# The release build of the app and the headless runner, then the app: the
# window on an X11 desktop, else a private virtual desktop with vantrel-headless.
run:
	bash scripts/install-deps run
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS) --target vantrel vantrel-headless
	bash scripts/run-app $(RUN_BUILD)
endif

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DVANTREL_SANITIZE=ON -DVANTREL_FUZZ=ON -DVANTREL_BUILD_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	bash scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The release build's programs, icons and pages, packaged with dpkg-deb. The
# programs get Debian's hardening flags, as every program of the distribution.
HARDENING = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package:
	bash scripts/install-deps package
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF \
	  "-DCMAKE_CXX_FLAGS=$$($(HARDENING) CPPFLAGS) $$($(HARDENING) CXXFLAGS)" \
	  "-DCMAKE_C_FLAGS=$$($(HARDENING) CPPFLAGS) $$($(HARDENING) CFLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=$$($(HARDENING) LDFLAGS)"
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target vantrel vantrel-headless vantrel_desktop_icons
	bash packaging/build-deb $(PACKAGE_BUILD) build

clean:
	rm -rf build
