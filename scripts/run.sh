#!/usr/bin/env bash
# Sets up, builds and runs the main job: the Norwegian rates into the embedded SQLite database
# (zelkor.db in the current folder unless --db or ZELKOR_DB says otherwise). Arguments go to
# `zelkor nok`, e.g. --source examples/nok-sample.csv for a first run without network. It
# installs only what the command needs and builds the command alone, without the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" run
cmake --preset release -S "$root" >/dev/null
cmake --build "$root/build/release" --target zelkor
exec "$root/build/release/src/cli/zelkor" nok "$@"
