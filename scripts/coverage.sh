#!/usr/bin/env bash
# coverage.sh [--jobs N] [--no-build] [FUNCTION...]: which code the test command's tests run.
# Builds the coverage tree build/coverage (g++ --coverage -O0, no sanitizer; a tree of its
# own, not part of the test command), runs every test of it, and writes how often each
# function of the program's own sources ran to build/coverage/functions.tsv (hits, then
# the function, then its source file and line), from gcov (GCC's, no other tool needed).
# Each FUNCTION (a part of a function's name, e.g. "CMainFrame::OnSystemButton") is then
# listed with its hits; the status is 1 when one of them never ran or is not found.
# --no-build reports on the counts a previous run left; counts add up over runs, and a
# build without --no-build starts them from zero.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc) build=1
while [ $# -gt 0 ]; do
  case $1 in
    --jobs) jobs=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    *) break ;;
  esac
done
tree=build/coverage

if [ "$build" -eq 1 ]; then
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORLUNE_SANITIZE= \
    -DCMAKE_C_FLAGS="--coverage -O0" -DCMAKE_CXX_FLAGS="--coverage -O0" \
    -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage >/dev/null
  cmake --build "$tree" -j "$jobs"
  find "$tree" -name '*.gcda' -delete
  status=0
  (cd "$tree" && ctest -j "$jobs") || status=$?
  echo "== tests: status $status"
fi

python3 - "$tree" "$PWD" "$@" <<'PY'
import json, os, subprocess, sys
from collections import defaultdict
tree, source, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
hits = defaultdict(int)
where = {}
objects = defaultdict(list)
for folder, _, files in os.walk(tree):
    for name in files:
        if name.endswith(".gcda"):
            objects[folder].append(name)
for folder, names in objects.items():
    run = subprocess.run(["gcov", "--json-format", "--stdout"] + names, cwd=folder,
                         capture_output=True, text=True)
    for line in run.stdout.splitlines():
        if not line.startswith("{"):
            continue
        for unit in json.loads(line).get("files", []):
            path = os.path.normpath(os.path.join(folder, unit["file"]))
            if not path.startswith(source + "/") or path.startswith(os.path.join(source, tree)):
                continue
            for function in unit.get("functions", []):
                key = (function["demangled_name"], os.path.relpath(path, source), function["start_line"])
                hits[key] += function["execution_count"]
with open(os.path.join(tree, "functions.tsv"), "w") as out:
    for (name, path, line), count in sorted(hits.items(), key=lambda kv: (kv[0][1], kv[0][2])):
        out.write(f"{count}\t{name}\t{path}:{line}\n")
print(f"== {len(hits)} functions, {sum(1 for c in hits.values() if c == 0)} never run "
      f"({os.path.join(tree, 'functions.tsv')})")
missing = 0
for part in wanted:
    found = [(key, count) for key, count in hits.items() if part in key[0]]
    if not found:
        print(f"not found\t{part}")
        missing = 1
    for (name, path, line), count in sorted(found):
        print(f"{count}\t{name}\t{path}:{line}")
        if count == 0:
            missing = 1
sys.exit(missing)
PY
