#!/usr/bin/env bash
# Sets up everything, builds the Release tree with the demo program folder and starts
# Morlune on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORLUNE_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
demo="$PWD/build/release/demo"
exec env MORLUNE_HOME="$demo" build/release/app/Morlune "$@"
