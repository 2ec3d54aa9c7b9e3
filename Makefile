# The two entry points: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
  CMAKE_FLAGS += -DGRIX_WERROR=ON
endif

.PHONY: all deps build run test test-cpp test-ui test-e2e ui bench bench-page bench-page-release clean

all: build

deps:
	@scripts/install-deps.sh

# ---- The page (ui/): built before CMake embeds it into the program ----------------------------
# Rebuilt only when one of its inputs changed (folders count: adding or removing a file changes
# them), so an unchanged page is not embedded again.
UI_INPUTS := $(shell find ui/src ui/public 2>/dev/null) ui/index.html ui/package.json \
	ui/package-lock.json ui/vite.config.ts ui/svelte.config.js ui/tsconfig.json
ui/dist/index.html: $(UI_INPUTS) | deps
	cd ui && npm run build

ui: ui/dist/index.html

test-ui: deps
	cd ui && npm test
# ---- end of the page ---------------------------------------------------------------------------

# The application build (optimised, no sanitizers).
build: deps ui
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIX_TESTS=OFF -DGRIX_BENCH=OFF -DGRIX_REQUIRE_UI=ON $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: Grix is a desktop application and needs a graphical display (DISPLAY or WAYLAND_DISPLAY is not set)." >&2; \
	  echo "Start it from a desktop session, or under Xvfb: xvfb-run -a ./build/grix" >&2; exit 1; fi
	./build/grix

# The test build carries AddressSanitizer and UndefinedBehaviorSanitizer, so every test run
# also checks memory safety.
test-cpp: deps ui
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIX_SANITIZE=ON -DGRIX_BENCH=OFF -DGRIX_REQUIRE_UI=ON $(CMAKE_FLAGS)
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

# The page's journeys in Debian's Chromium against the test host (built by test-cpp).
test-e2e: test-cpp
	cd ui && GRIX_TESTHOST=$(CURDIR)/build-test/grix-testhost npx vitest run --config vitest.e2e.config.ts

# The fuzzers and page tests run first so that the C++ suite's summary closes the output.
test: test-fuzz test-ui test-e2e

bench: deps bench-page
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DGRIX_TESTS=OFF -DGRIX_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	./build-bench/grix_bench $(BENCH_ARGS)

# The page's figures: search keystroke latency, unlock to a usable workspace, the note editor, a 500-page
# PDF, bundle size.
bench-page: deps ui
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIX_SANITIZE=ON -DGRIX_BENCH=OFF -DGRIX_REQUIRE_UI=ON $(CMAKE_FLAGS)
	cmake --build build-test -j $(JOBS) --target grix-testhost
	cd ui && GRIX_TESTHOST=$(CURDIR)/build-test/grix-testhost node bench/page-bench.mjs

# The same figures against a test host built optimised and without sanitizers: the page's share
# without the sanitizers' slowdown of every command (seeding thousands of notes, saves, unlocks).
bench-page-release: deps ui
	cmake -S . -B build-bench-page -DCMAKE_BUILD_TYPE=Release -DGRIX_SANITIZE=OFF -DGRIX_BENCH=OFF -DGRIX_REQUIRE_UI=ON $(CMAKE_FLAGS)
	cmake --build build-bench-page -j $(JOBS) --target grix-testhost
	cd ui && GRIX_TESTHOST=$(CURDIR)/build-bench-page/grix-testhost node bench/page-bench.mjs

clean:
	rm -rf build build-test build-bench build-bench-page build-fuzz ui/dist

# The libFuzzer targets (ZIP reader, command arguments, settings reader, ZIP writer against the
# reader), built with clang and run for a bounded time on every test run.
FUZZ_SECONDS ?= 60
.PHONY: test-fuzz
test-fuzz: deps
	scripts/fuzz.sh zip_reader_fuzz $(FUZZ_SECONDS) tests/fixtures/zip
	scripts/fuzz.sh ipc_arguments_fuzz 20
	scripts/fuzz.sh settings_reader_fuzz 20
	scripts/fuzz.sh zip_writer_fuzz 15

# ---- The desktop window's smoke test (also part of test-cpp through CTest) --------------------
.PHONY: test-smoke
test-smoke: build
	tests/smoke/smoke_test.py build/grix
