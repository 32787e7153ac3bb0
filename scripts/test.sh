#!/usr/bin/env bash
# Builds Vornak 140 and runs every test: a Release build (editor tests under Xvfb) and its packages,
# a many-instances session under valgrind, the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer and the libFuzzer targets.
# Every stage runs even when an earlier one failed; the last lines are a table of the stages and
# the sum "N passed, M failed" (tests of each suite, checks of the packages, valgrind and each
# fuzzer counted one by one). The exit status is 1 when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test || exit 1

jobs=$(nproc)
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
summary=() passed=0 failed=0

# Runs one stage with its output shown and kept; $counter reads its passed and failed counts from
# the output. A stage that fails without a count of its own is one failure.
stage() { # name counter command...
  local name=$1 counter=$2; shift 2
  local out=$log/${#summary[@]} start=$SECONDS status=0 p f
  echo "== $name"
  "$@" 2>&1 | tee "$out" || status=$?
  read -r p f < <("$counter" "$out" "$status")
  if ((status != 0 && f == 0)); then f=1; fi
  passed=$((passed + p)) failed=$((failed + f))
  summary+=("$(printf '%-28s %7d %7d %6ds' "$name" "$p" "$f" $((SECONDS - start)))")
}
# ctest's "NN% tests passed, F tests failed out of T".
ctest_counts() {
  sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\2 \1/p' "$1" |
    awk 'END { if (NR) print $1 - $2, $2; else print 0, 0 }'
}
# test-package.sh's "ok   ..." and "FAIL ..." lines.
check_counts() { echo "$(grep -c '^ok ' "$1") $(grep -c '^FAIL ' "$1")"; }
# fuzz/run.sh's "fuzz_x: ok, ..." and "fuzz_x: FAILED ..." lines.
fuzz_counts() { echo "$(grep -c '^fuzz_[a-z]*: ok' "$1") $(grep -c '^fuzz_[a-z]*: FAILED' "$1")"; }
# A stage that is one check: its exit status.
one_count() { if (($2 == 0)); then echo 1 0; else echo 0 1; fi; }

suite() { # build-dir cmake-options -- ctest-args...
  local dir=$1; shift
  local options=()
  while [[ $1 != -- ]]; do options+=("$1"); shift; done
  shift
  cmake -S . -B "$dir" "${options[@]}" >/dev/null &&
    cmake --build "$dir" -j "$jobs" &&
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

stage "Release suite" ctest_counts suite build/release -DCMAKE_BUILD_TYPE=Release -DVORNAK_TESTS=ON -DVORNAK_BENCH=ON --
# The kernels the oldest x86-64 machines run, whatever this one runs: the loader keeps to the cap
# and every kernel agrees with its reference (the wider builds are held to theirs in the suites).
capped() { # cap
  local dir=build/cap-$1
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVORNAK_MAX_ISA="$1" -DVORNAK_BENCH=OFF -DVORNAK_TOOLS=OFF \
    >/dev/null &&
    cmake --build "$dir" -j "$jobs" --target test_fft test_engine test_plate &&
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" -R '^test_(fft|engine|plate)$'
}
stage "kernels capped at plain" ctest_counts capped plain
# The packages as a musician installs them: tarball and install.sh, the .deb's contents.
stage "packages" check_counts scripts/test-package.sh
# A small many-instances session under valgrind's memcheck: no definite leak, no memory error.
stage "valgrind, many instances" one_count scripts/valgrind-instances.sh build/release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  stage "ASan/UBSan suite" ctest_counts suite build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAK_SANITIZE=ON \
  -DVORNAK_TESTS=ON -DVORNAK_BENCH=OFF -DVORNAK_TOOLS=OFF -- -LE nosan
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  stage "TSan threaded tests" ctest_counts suite build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAK_TSAN=ON \
  -DVORNAK_TESTS=ON -DVORNAK_BENCH=OFF -DVORNAK_TOOLS=OFF -- -L thread
# The host-facing input handling under libFuzzer, a quarter of a minute per target.
stage "fuzzers, 15 s each" fuzz_counts fuzz/run.sh 15

echo
printf '%-28s %7s %7s %7s\n' stage passed failed time
printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
((failed == 0))
