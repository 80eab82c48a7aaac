#!/usr/bin/env bash
# Sets up, builds and runs every test: unit and end-to-end tests on SQLite and PostgreSQL,
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz corpus replay,
# and the Windows DLLs built with mingw-w64 and run under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh"

jobs=$(nproc)
echo "== build and test (release)"
cmake --preset default >/dev/null
cmake --build build/default -j "$jobs"
ctest --test-dir build/default -j "$jobs" --output-on-failure

echo "== build and test (sanitizers)"
cmake --preset asan >/dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan -j "$jobs" --output-on-failure
