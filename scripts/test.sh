#!/usr/bin/env bash
# Builds Vornak 140 and runs every test: a Release build (editor tests under Xvfb) and its packages,
# the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, and the threaded tests
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
run_suite() { # build-dir ctest-args...
  local dir=$1; shift
  xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
run_suite build/release
# The packages as a musician installs them: tarball and install.sh, the .deb's contents.
scripts/test-package.sh
# A small many-instances session under valgrind's memcheck: no definite leak, no memory error.
scripts/valgrind-instances.sh build/release

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAK_SANITIZE=ON \
  -DVORNAK_BENCH=OFF -DVORNAK_TOOLS=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/asan -LE nosan

cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNAK_TSAN=ON \
  -DVORNAK_BENCH=OFF -DVORNAK_TOOLS=OFF >/dev/null
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_suite build/tsan -L thread

# The host-facing input handling under libFuzzer, a quarter of a minute per target.
fuzz/run.sh 15
