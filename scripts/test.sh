#!/usr/bin/env bash
# Sets up everything, builds the three test trees and runs every test:
#   build/tsan  ThreadSanitizer, the threaded code's tests only (and only what they need
#               is built: target threaded_tests)
#   build/fuzz  clang + libFuzzer, each fuzz target a few seconds over its seed corpus
#               (target fuzz_targets)
#   build/asan  g++ with AddressSanitizer and UndefinedBehaviorSanitizer, all tests
#               (GUI tests start their own X server each with xvfb-run and run in parallel)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
took() { echo "== $1 took $((SECONDS / 60)) min $((SECONDS % 60)) s"; SECONDS=0; }
SECONDS=0

echo "== ThreadSanitizer tree"
cmake -S . -B build/tsan -G Ninja -DMORLUNE_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/tsan -j "$jobs" --target threaded_tests
(cd build/tsan && ctest -L threaded --no-tests=ignore -j "$jobs")
took "ThreadSanitizer tree"

echo "== Fuzz tree"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DMORLUNE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_targets
(cd build/fuzz && ctest -L fuzz --no-tests=ignore -j "$jobs")
took "Fuzz tree"

echo "== Sanitizer tree (all tests)"
cmake -S . -B build/asan -G Ninja -DMORLUNE_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/asan -j "$jobs"
(cd build/asan && ctest -j "$jobs")
took "Sanitizer tree"
