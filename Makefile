# The two commands a newcomer needs are `make run` and `make test`; both install what is
# missing first. `make test` builds into build/, `make run` into build-run/ (CMake and Ninja).
.PHONY: run test test-windows build deps deps-run configure package clean release test-release pot

BUILD := build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Every package list (scripts/install-deps.sh names them: run, test, windows, package, portable).
deps:
	@bash scripts/install-deps.sh

deps-run:
	@bash scripts/install-deps.sh run

# `make run` needs only the program: the packages to build and run it, and the one target,
# in a folder of its own (build-run/, preset run) without tests, benchmarks or debug
# information, and with the JSON and {fmt} headers precompiled: the quickest way to a running
# Tamsel. `make test` builds in build/ with debug information, for the tests and debugging.
RUN_BUILD := build-run
run: deps-run
	@[ -f $(RUN_BUILD)/build.ninja ] || cmake --preset run
	@cmake --build $(RUN_BUILD) -j $(JOBS) --target tamsel
	@bash scripts/run.sh $(RUN_BUILD)/tamsel

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake --preset default

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300
	@$(MAKE) --no-print-directory test-windows

# The Windows-only sources built with mingw-w64 and their tests run under Wine, then the
# whole tamsel.exe under Wine beside the Linux program of $(BUILD).
test-windows: deps windows
	@bash scripts/test-windows.sh $(BUILD)/windows

# A .deb in build/ whose dependencies come from the libraries the executable links, and a
# -dbgsym package beside it with the debug information.
package: build
	@cd $(BUILD) && cpack -G DEB --config CPackConfig.cmake

# The portable Linux bundle: build-portable/tamsel-<version>-linux-x86_64.tar.gz. The static
# libraries Debian lacks are built once into ~/.cache/tamsel/portable (a few minutes).
.PHONY: portable test-portable
PORTABLE_BUILD := build-portable
portable:
	@bash scripts/install-deps.sh run portable
	@bash scripts/portable.sh $(PORTABLE_BUILD)

# The bundle in a bare Debian 13 root (made once into ~/.cache/tamsel/trixie-root): needs root
# for debootstrap and chroot. Compares its tour with build/'s.
test-portable: portable build
	@bash tests/portable/portable_test.sh $(PORTABLE_BUILD) $(BUILD)

clean:
	rm -rf $(BUILD) $(RUN_BUILD) $(PORTABLE_BUILD) build-release-*

# The whole suite under the sanitizers, each in its own build folder: AddressSanitizer with
# UndefinedBehaviorSanitizer (build-asan/), ThreadSanitizer (build-tsan/). A report fails the
# test it came from.
.PHONY: asan tsan test-asan test-tsan fuzz
SAN_ENV := ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/sanitizers/tsan.supp

# make asan and make tsan only build (CI starts them early, beside the other stages).
asan tsan: deps
	@[ -f build-$@/build.ninja ] || cmake --preset $@
	@cmake --build build-$@ -j $(JOBS)

test-asan: asan
	@$(SAN_ENV) ctest --test-dir build-asan --output-on-failure -j $(JOBS) --timeout 600

test-tsan: tsan
	@$(SAN_ENV) ctest --test-dir build-tsan --output-on-failure -j $(JOBS) --timeout 600

# Every libFuzzer target (fuzz/*_fuzz.cpp) for FUZZ_SECONDS each; any finding fails it.
FUZZ_SECONDS ?= 60
fuzz: deps
	@[ -f build-fuzz/build.ninja ] || cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14
	@cmake --build build-fuzz -j $(JOBS)
	@bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# Every benchmark in one run, printed as one table of ratios against baselines measured in the
# same run; the table also goes to $(BUILD)/bench-report.md. Takes a few minutes and ~1.5 GB
# of $TMPDIR. Another build folder: make bench BUILD=build-bench
# The translators' template po/tamsel.pot from the code's texts, merged into every po/*.po.
pot: deps-run
	@bash scripts/update-po.sh

.PHONY: bench
bench: deps
	@bash scripts/bench.sh $(BUILD)

# tamsel.exe for 64-bit Windows, cross-built here with mingw-w64 (Release, static, stripped)
# against libraries built from Debian's source packages by scripts/windows-deps.sh into a
# cache outside the repository; the first run builds them (about 15 minutes on 2 cores). Another
# set of libraries (the script or its versions changed) configures the build afresh: CMake
# keeps what pkg-config said.
# package-windows zips it with the licence notices: build-windows/tamsel-<version>-windows-x64.zip
.PHONY: windows package-windows
WINDOWS_BUILD := build-windows

windows: deps
	@prefix="$$(bash scripts/windows-deps.sh)" && \
	  if ! grep -qsxF "TAMSEL_WINDOWS_PREFIX:UNINITIALIZED=$$prefix" $(WINDOWS_BUILD)/CMakeCache.txt; then \
	    rm -f $(WINDOWS_BUILD)/CMakeCache.txt; fi && \
	  cmake -S . -B $(WINDOWS_BUILD) -G Ninja --toolchain cmake/mingw-w64.cmake -DTAMSEL_WINDOWS_PREFIX="$$prefix" \
	    -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s -DTAMSEL_TESTS=OFF -DTAMSEL_BENCH=OFF >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

package-windows: windows
	@bash packaging/windows/package.sh $(WINDOWS_BUILD) "$$(bash scripts/windows-deps.sh --print-prefix)"

# A port's release: make release MANIFEST=path COMMIT=<40 hexadecimal digits> VERSION=vX.Y.Z
# puts the Windows zip, the portable Linux bundle and the .deb of that manifest, named after the
# port and the version, with SHA256SUMS into release/<name>-<version>/ (docs/makers.md). The
# manifest and the commit are checked first. Builds in build-release-{linux,windows,portable}/.
release:
	@[ -n "$(MANIFEST)" ] && [ -n "$(COMMIT)" ] && [ -n "$(VERSION)" ] || \
	  { echo "usage: make release MANIFEST=path COMMIT=<40 hexadecimal digits> VERSION=vX.Y.Z" >&2; exit 2; }
	@bash scripts/install-deps.sh run windows package portable
	@bash scripts/release.sh "$(MANIFEST)" "$(COMMIT)" "$(VERSION)"

# make release end to end with the example manifest of docs/examples: refused mistakes, the
# three files and their checksums, and the programs inside them (tamsel.exe under Wine). Three
# builds: minutes, so not part of make test.
test-release:
	@bash scripts/install-deps.sh run test windows package portable
	@bash tests/e2e/release_test.sh
