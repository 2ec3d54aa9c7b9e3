# The two entry points: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
  CMAKE_FLAGS += -DGRIX_WERROR=ON
endif
# One compiler for every build: the tests compile the same code the program is made of. Clang builds
# the sanitizer tree about three times faster than GCC and is the one compiler with libFuzzer.
COMPILER := -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

.PHONY: all deps build build-test run test test-cpp test-ui test-e2e test-fuzz ui bench bench-page bench-page-release bench-window bench-window-notes clean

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
	cmake -S . -B build $(COMPILER) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIX_TESTS=OFF -DGRIX_BENCH=OFF -DGRIX_REQUIRE_UI=ON $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: Grix is a desktop application and needs a graphical display (DISPLAY or WAYLAND_DISPLAY is not set)." >&2; \
	  echo "Start it from a desktop session, or under Xvfb: xvfb-run -a ./build/grix" >&2; exit 1; fi
	./build/grix

# The test build: AddressSanitizer and UndefinedBehaviorSanitizer in everything, so every test run also
# checks memory safety, and libFuzzer's coverage hooks, so the fuzzers are linked from the same objects
# as the tests, the test host and the window of the smoke test. One tree, each source compiled once.
TEST_TREE := cmake -S . -B build-test $(COMPILER) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIX_SANITIZE=ON \
	-DGRIX_FUZZ=ON -DGRIX_BENCH=OFF -DGRIX_REQUIRE_UI=ON $(CMAKE_FLAGS)
build-test: deps ui
	$(TEST_TREE)
	cmake --build build-test -j $(JOBS)

RUN_CTEST = cd build-test && ctest --output-on-failure -j $(JOBS)
# The page's journeys in Debian's Chromium against the test host.
RUN_E2E = cd ui && GRIX_TESTHOST=$(CURDIR)/build-test/grix-testhost npx vitest run --config vitest.e2e.config.ts
# The libFuzzer targets (ZIP reader, command arguments, settings reader, ZIP writer against the
# reader), each run for a bounded time. Each keeps one core busy, so they run side by side, as many
# at once as there are cores.
FUZZ_SECONDS ?= 60
FUZZ_RUNS := zip_reader_fuzz:$(FUZZ_SECONDS):tests/fixtures/zip ipc_arguments_fuzz:20 settings_reader_fuzz:20 zip_writer_fuzz:15
RUN_FUZZ = printf '%s\n' $(FUZZ_RUNS) | xargs -P $(JOBS) -n 1 sh -c 'IFS=:; set -- $$0; exec scripts/fuzz.sh "$$@"'

test-cpp: build-test
	$(RUN_CTEST)
test-e2e: build-test
	$(RUN_E2E)
test-fuzz: build-test
	$(RUN_FUZZ)

# The page's checks and unit tests first (they need no C++ build), then the fuzzers, the journeys, and
# the C++ suite last so that its summary closes the output.
test: test-ui build-test
	$(RUN_FUZZ)
	$(RUN_E2E)
	$(RUN_CTEST)

bench: deps bench-page
	cmake -S . -B build-bench $(COMPILER) -DCMAKE_BUILD_TYPE=Release -DGRIX_TESTS=OFF -DGRIX_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	./build-bench/grix_bench $(BENCH_ARGS)

# The page's figures: search keystroke latency, unlock to a usable workspace, the note editor, a 500-page
# PDF, bundle size.
bench-page: deps ui
	$(TEST_TREE)
	cmake --build build-test -j $(JOBS) --target grix-testhost
	cd ui && GRIX_TESTHOST=$(CURDIR)/build-test/grix-testhost node bench/page-bench.mjs

# The same figures against a test host built optimised and without sanitizers: the page's share
# without the sanitizers' slowdown of every command (seeding thousands of notes, saves, unlocks).
bench-page-release: deps ui
	cmake -S . -B build-bench-page $(COMPILER) -DCMAKE_BUILD_TYPE=Release -DGRIX_SANITIZE=OFF -DGRIX_BENCH=OFF -DGRIX_REQUIRE_UI=ON $(CMAKE_FLAGS)
	cmake --build build-bench-page -j $(JOBS) --target grix-testhost
	cd ui && GRIX_TESTHOST=$(CURDIR)/build-bench-page/grix-testhost node bench/page-bench.mjs

# The search index commands (a vault of 3,000 notes of 16 KB) through the real window's bridge, timed
# from the page in WebKitGTK under Xvfb: the optimised program and the sanitizer build, beside the
# dispatcher's own times from the benchmark (tests/smoke/bridge_bench.py).
bench-window: deps ui
	cmake -S . -B build-bench-page $(COMPILER) -DCMAKE_BUILD_TYPE=Release -DGRIX_SANITIZE=OFF -DGRIX_BENCH=OFF -DGRIX_REQUIRE_UI=ON $(CMAKE_FLAGS)
	cmake --build build-bench-page -j $(JOBS) --target grix
	$(TEST_TREE)
	cmake --build build-test -j $(JOBS) --target grix
	cmake -S . -B build-bench $(COMPILER) -DCMAKE_BUILD_TYPE=Release -DGRIX_TESTS=OFF -DGRIX_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS) --target grix_bench
	tests/smoke/bridge_bench.py build-bench-page/grix build-test/grix --bridge-bench build-bench/grix_bench

# The notes page in the real window (WebKitGTK through `grix --automation`, under Xvfb): unlock and
# search with 5,000 and 10,000 notes, measured by the same page probe as the Chromium figures above.
# BENCH_WINDOW_ARGS passes options (--notes 5000 --rounds 3 --cache DIR).
bench-window-notes: build
	tests/smoke/notes_bench.py build/grix $(BENCH_WINDOW_ARGS)

clean:
	rm -rf build build-test build-bench build-bench-page ui/dist

# ---- The desktop window's smoke test (also part of test-cpp through CTest) --------------------
.PHONY: test-smoke
test-smoke: build
	tests/smoke/smoke_test.py build/grix
