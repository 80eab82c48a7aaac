#!/usr/bin/env bash
# Sets up, builds and runs the main job: the Norwegian rates into the embedded SQLite database
# (zelkor.db in the current folder unless --db or ZELKOR_DB says otherwise).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake --preset default -S "$root" >/dev/null
cmake --build "$root/build/default" --target zelkor
exec "$root/build/default/src/cli/zelkor" nok "$@"
