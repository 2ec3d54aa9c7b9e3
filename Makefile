# The two entry points: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
  CMAKE_FLAGS += -DGRIX_WERROR=ON
endif

.PHONY: all deps build run test test-cpp bench clean

all: build

deps:
	@scripts/install-deps.sh

# The application build (optimised, no sanitizers).
build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIX_TESTS=OFF -DGRIX_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

run: build
	./build/grix

# The test build carries AddressSanitizer and UndefinedBehaviorSanitizer, so every test run
# also checks memory safety.
test-cpp: deps
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIX_SANITIZE=ON -DGRIX_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

test: test-cpp

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DGRIX_TESTS=OFF -DGRIX_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	./build-bench/grix_bench $(BENCH_ARGS)

clean:
	rm -rf build build-test build-bench build-fuzz

# The ZIP reader's libFuzzer target, built with clang and run for a bounded time on every test run.
FUZZ_SECONDS ?= 60
.PHONY: test-fuzz
test: test-fuzz
test-fuzz: deps
	scripts/fuzz.sh zip_reader_fuzz $(FUZZ_SECONDS) tests/fixtures/zip
