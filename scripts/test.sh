#!/usr/bin/env bash
# Sets up everything, builds the three test trees and runs every test:
#   build/tsan  ThreadSanitizer, the threaded code's tests only (and only what they need
#               is built: target threaded_tests)
#   build/fuzz  clang + libFuzzer, each fuzz target over its seed corpus for a fixed number
#               of inputs from a fixed seed (target fuzz_targets); longer runs from random
#               seeds: scripts/fuzz-explore.sh
#   build/asan  g++ with AddressSanitizer and UndefinedBehaviorSanitizer, all tests
#               (GUI tests start their own X server each (Xvfb) and run in parallel;
#               the road tests start once the program and its demo folder are built)
# The ThreadSanitizer and fuzz trees build beside the sanitizer tree at a lower priority:
# they take the cores its build leaves idle at the end of a step and its GUI tests leave
# idle while they wait on windows. Their output follows the sanitizer tree's.
set -euo pipefail
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$self")/.."

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
took() { echo "== $1 took $((SECONDS / 60)) min $((SECONDS % 60)) s"; SECONDS=0; }

side_trees() {
  SECONDS=0
  echo "== ThreadSanitizer tree"
  cmake -S . -B build/tsan -G Ninja -DMORLUNE_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  nice -n 10 cmake --build build/tsan -j "$jobs" --target threaded_tests
  (cd build/tsan && ctest -L threaded --no-tests=ignore -j "$jobs")
  took "ThreadSanitizer tree"

  echo "== Fuzz tree"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DMORLUNE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  nice -n 10 cmake --build build/fuzz -j "$jobs" --target fuzz_targets
  (cd build/fuzz && ctest -L fuzz --no-tests=ignore -j "$jobs")
  took "Fuzz tree"
}

if [ "${1:-}" = --side-trees ]; then
  side_trees
  exit 0
fi

bash scripts/install-deps.sh
started=$(date +%s)
mkdir -p build
side_log=build/side-trees.log
# Its own process group (job control), so that a failing run stops the whole side build
# with it; the same session, since the scheduler weighs nice values only within a session.
# Only the side builds run at the lower priority: their tests, some with time limits of
# their own (servers that must answer), run at the same priority as everything else.
set -m
bash "$self" --side-trees >"$side_log" 2>&1 &
side=$!
set +m
trap 'kill -- -"$side" 2>/dev/null || true' EXIT

SECONDS=0
echo "== Sanitizer tree (all tests)"
cmake -S . -B build/asan -G Ninja -DMORLUNE_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug >/dev/null
# The road tests (the whole program driven as a learner drives it, label "road") are the
# longest and mostly wait on windows, sound and pages: they start as soon as the program
# and its demo folder are built, while the rest of the tree builds, from the tree's folder
# "road-tests" (a log of their own). Their output follows the other tests'.
cmake --build build/asan -j "$jobs" --target road_test_programs
took "Sanitizer tree's program and demo folder"
road_log=build/asan/road-tests.log
road_started=$(date +%s)
set -m
(cd build/asan/road-tests && ctest -L road -j "$jobs") >"$road_log" 2>&1 &
road=$!
set +m
trap 'kill -- -"$side" -"$road" 2>/dev/null || true' EXIT
# The rest of the tree builds at the road tests' priority: it and the other tests after it
# are the run's longest road, while the road tests, which mostly wait on the program's
# windows, sound and pages, end minutes before it (their waits hold on a machine busier
# than this, see docs/building-and-testing.md).
cmake --build build/asan -j "$jobs"
took "Sanitizer tree's build"
asan=0
(cd build/asan && ctest -LE road -j "$jobs") || asan=$?
took "Sanitizer tree's other tests"
wait "$road" || asan=$?
road_took=$(( $(date +%s) - road_started ))
cat "$road_log"
echo "== Sanitizer tree's road tests took $((road_took / 60)) min $((road_took % 60)) s"

side_status=0
wait "$side" || side_status=$?
trap - EXIT
cat "$side_log"
total=$(( $(date +%s) - started ))
echo "== Builds and tests took $((total / 60)) min $((total % 60)) s"
[ "$asan" -eq 0 ] || { echo "== Sanitizer tree: tests failed"; exit "$asan"; }
[ "$side_status" -eq 0 ] || { echo "== ThreadSanitizer or fuzz tree failed (see above)"; exit "$side_status"; }
echo "== All tests passed"
