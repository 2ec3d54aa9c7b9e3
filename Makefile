# The two entry points: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
  CMAKE_FLAGS += -DGRIX_WERROR=ON
endif

.PHONY: all deps build run test test-cpp test-ui ui bench clean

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
	./build/grix

# The test build carries AddressSanitizer and UndefinedBehaviorSanitizer, so every test run
# also checks memory safety.
test-cpp: deps ui
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIX_SANITIZE=ON -DGRIX_BENCH=OFF -DGRIX_REQUIRE_UI=ON $(CMAKE_FLAGS)
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

test: test-cpp test-ui

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DGRIX_TESTS=OFF -DGRIX_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	./build-bench/grix_bench $(BENCH_ARGS)

clean:
	rm -rf build build-test build-bench build-fuzz ui/dist
