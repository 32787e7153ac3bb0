#!/usr/bin/env bash
# Runs a small many-instances session (4 instances, one round) under valgrind's memcheck: any
# definitely lost block or memory error fails it. Usage: scripts/valgrind-instances.sh [build-dir]
# (a Release build without sanitizers; default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/release}
cmake --build "$dir" -j "$(nproc)" --target test_many_instances >/dev/null
# Under memcheck every thread runs in turn and ten to fifty times slower, hence the looser stop bound.
VORNAK_TEST_INSTANCES=4 VORNAK_TEST_ROUNDS=1 VORNAK_TEST_STOP_SECONDS=30 \
  valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=1 \
  "$dir/tests/test_many_instances"
