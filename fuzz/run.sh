#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for the given number of seconds (default 15) over its
# committed seed corpus. New inputs go to a scratch folder, so the committed corpus never grows.
# Fails when any fuzzer finds a crash or a broken rule; the input that did it is kept under
# build/fuzz/artifacts/<fuzzer>/ and can be replayed with build/fuzz/fuzz/<fuzzer> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
build=build/fuzz

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVORNAK_FUZZ=ON -DVORNAK_TESTS=OFF -DVORNAK_BENCH=OFF \
  -DVORNAK_TOOLS=OFF >/dev/null
mkdir -p "$build"
if ! cmake --build "$build" -j "$(nproc)" --target fuzzers >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log"
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=()
for fuzzer in fuzz_state fuzz_params fuzz_events fuzz_ports; do
  artifacts=$build/artifacts/$fuzzer
  mkdir -p "$artifacts" "$scratch/$fuzzer"
  log=$artifacts/last-run.log
  if ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "$build/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$scratch/$fuzzer" "fuzz/corpus/$fuzzer" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$fuzzer: ok, $runs runs in ${seconds}s"
  else
    echo "$fuzzer: FAILED (log: $log)"
    tail -n 40 "$log"
    failed+=("$fuzzer")
  fi
done
if ((${#failed[@]})); then
  echo "fuzzers with findings: ${failed[*]}"
  exit 1
fi
