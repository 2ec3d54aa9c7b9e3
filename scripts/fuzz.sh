#!/usr/bin/env bash
# Runs a libFuzzer target of the test tree (build-test, made by `make build-test`: clang with
# AddressSanitizer and UBSan) for a bounded time, seeded with the given folders of sample inputs. A
# crash fails the script and leaves the input in build-test/fuzz/artifacts/.
#   scripts/fuzz.sh TARGET SECONDS [SEED_DIR...]
#   scripts/fuzz.sh zip_reader_fuzz 60 tests/fixtures/zip
set -euo pipefail

target=${1:?target name}
seconds=${2:-60}
shift 2 || shift $#
root=$(cd "$(dirname "$0")/.." && pwd)
build=${GRIX_TEST_TREE:-$root/build-test}

if [ ! -x "$build/$target" ]; then
  echo "$target: $build/$target is missing; \`make build-test\` builds it" >&2
  exit 1
fi

corpus=$build/fuzz/corpus/$target
mkdir -p "$corpus" "$build/fuzz/artifacts"
for seeds in "$@"; do
  find "$root/$seeds" -maxdepth 1 -type f ! -name '*.py' -exec cp {} "$corpus/" \;
done

# libFuzzer reports every new input; that goes to a log, and only its end is shown.
log=$build/fuzz/$target.log
echo "Fuzzing $target for ${seconds}s (log: $log)"
if ! "$build/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$build/fuzz/artifacts/" "$corpus" >"$log" 2>&1; then
  tail -n 80 "$log"
  echo "$target: FAILED (the input is in $build/fuzz/artifacts/)"
  exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "$target: ${runs:-?} inputs in ${seconds}s, no failure"
