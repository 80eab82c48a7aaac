#!/usr/bin/env bash
# Sets up, builds and runs every test: unit and end-to-end tests on SQLite, PostgreSQL and
# MariaDB (through ODBC),
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz corpus replay,
# the Debian package installed into a scratch root, and the Windows DLLs built with mingw-w64
# and run under Wine (x86_64 natively, the i686 product under emulation).
#
# Each stage's wall time is printed as a table at the end, also when a stage fails (the failed
# stage is marked and the stages after it are not run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

# ---- The stage table.
stage_rows=()
stage_name=
stage_began=
run_began=$SECONDS
# stage NAME COMMAND...: runs COMMAND as one stage of the table.
stage() {
  stage_name=$1
  shift
  echo "== $stage_name"
  stage_began=$SECONDS
  "$@"
  stage_rows+=("$(printf '%-44s %6d s' "$stage_name" $((SECONDS - stage_began)))")
  stage_name=
}
print_stage_table() {
  local status=$1 row
  [ -z "$stage_name" ] ||
    stage_rows+=("$(printf '%-44s %6d s  FAILED' "$stage_name" $((SECONDS - stage_began)))")
  echo
  echo "== stage times (wall clock)"
  for row in "${stage_rows[@]}"; do echo "$row"; done
  printf '%-44s %6d s  %s\n' total $((SECONDS - run_began)) \
    "$( ((status == 0)) && echo passed || echo "FAILED (exit $status)")"
}

# ---- The servers of this run, stopped at the end, also when a step fails.
pg_dir=
mariadb_dir=
stop_servers() {
  [ -z "$pg_dir" ] || "$root/scripts/pg-test-server.sh" stop "$pg_dir" || true
  [ -z "$mariadb_dir" ] || "$root/scripts/mariadb-test-server.sh" stop "$mariadb_dir" || true
}
on_exit() {
  local status=$?
  stop_servers
  print_stage_table "$status"
}
trap on_exit EXIT

start_servers() {
  # PostgreSQL for the tests of the PostgreSQL gateway.
  pg_dir=$(mktemp -d "${TMPDIR:-/tmp}/zelkor-pg.XXXXXX")
  ZELKOR_TEST_PG_URL=$("$root/scripts/pg-test-server.sh" start "$pg_dir")
  export ZELKOR_TEST_PG_URL ZELKOR_TEST_PG_DIR=$pg_dir
  echo "PostgreSQL test server: $ZELKOR_TEST_PG_URL"
  # The same server through its ODBC driver (trust on the loopback address: no password).
  local pg_port=${ZELKOR_TEST_PG_URL##*:}
  pg_port=${pg_port%%/*}
  export ZELKOR_TEST_ODBC_POSTGRES="DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=$pg_port;DATABASE=zelkor_test;UID=zelkor"
  # MariaDB for the ODBC tests.
  mariadb_dir=$(mktemp -d "${TMPDIR:-/tmp}/zelkor-mariadb.XXXXXX")
  ZELKOR_TEST_ODBC_MARIADB=$("$root/scripts/mariadb-test-server.sh" start "$mariadb_dir")
  export ZELKOR_TEST_ODBC_MARIADB
  echo "MariaDB test server: ${ZELKOR_TEST_ODBC_MARIADB%%PWD=*}PWD=..."
}

configure() { cmake --preset "$1" >/dev/null; }
build() { cmake --build "build/$1" -j "$jobs"; }
# The Wine tests run once, below, not as the ctest entry labelled wine.
run_ctest() { ctest --test-dir "build/$1" -j "$jobs" --output-on-failure -LE wine; }

fuzz_replay() {
  # The asan build holds each fuzz target as a replay program; run it over its corpus.
  local corpus target out
  for corpus in fuzz/corpus/*/; do
    target=$(basename "$corpus")
    if ! out=$(build/asan/fuzz/"$target" "$corpus" 2>&1); then
      echo "$out"
      return 1
    fi
    echo "$target: ${out##*$'\n'}"
  done
}

stage "set-up (packages)" "$root/scripts/setup.sh" test
stage "configure release" configure default
stage "build release" build default
stage "start PostgreSQL and MariaDB" start_servers
stage "ctest release" run_ctest default
stage "configure sanitizers" configure asan
stage "build sanitizers" build asan
stage "ctest sanitizers" run_ctest asan
stage "fuzz corpus replay (sanitizers)" fuzz_replay
stage "Debian package (from the release tree)" "$root/scripts/package-test.sh" build/default
stage "Windows DLLs: build and checks" "$root/scripts/wine-test.sh" --build-only
stage "Wine x64" "$root/scripts/wine-test.sh" --prebuilt x64
stage "Wine i686" "$root/scripts/wine-test.sh" --prebuilt i686
stage "Wine installer package (msi)" "$root/scripts/wine-test.sh" --prebuilt msi
