# The two commands a newcomer needs are `make run` and `make test`; both install what is
# missing first. Everything builds into build/ with CMake and Ninja.
.PHONY: run test test-windows build deps configure clean

BUILD := build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

deps:
	@bash scripts/install-deps.sh

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake --preset default

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)/tamsel

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300
	@$(MAKE) --no-print-directory test-windows

# The Windows-only sources built with mingw-w64 and their tests run under Wine.
test-windows: deps
	@bash scripts/test-windows.sh $(BUILD)/windows

clean:
	rm -rf $(BUILD)
