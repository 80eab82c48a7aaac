#!/usr/bin/env bash
# Sets up, builds and runs every test: unit and end-to-end tests on SQLite, PostgreSQL and
# MariaDB (through ODBC),
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz corpus replay,
# the Debian package installed into a scratch root, and the Windows DLLs built with mingw-w64
# and run under Wine (x86_64 natively, the i686 product under emulation).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh" test

jobs=$(nproc)
echo "== build and test (release)"
cmake --preset default >/dev/null
cmake --build build/default -j "$jobs"

# A PostgreSQL server of this run for the tests of the PostgreSQL gateway; it goes at the end,
# also when a step fails.
pg_dir=$(mktemp -d "${TMPDIR:-/tmp}/zelkor-pg.XXXXXX")
stop_pg() { "$root/scripts/pg-test-server.sh" stop "$pg_dir" || true; }
trap stop_pg EXIT
ZELKOR_TEST_PG_URL=$("$root/scripts/pg-test-server.sh" start "$pg_dir")
export ZELKOR_TEST_PG_URL ZELKOR_TEST_PG_DIR=$pg_dir
echo "PostgreSQL test server: $ZELKOR_TEST_PG_URL"
# The same server through its ODBC driver (trust on the loopback address: no password).
pg_port=${ZELKOR_TEST_PG_URL##*:}
pg_port=${pg_port%%/*}
export ZELKOR_TEST_ODBC_POSTGRES="DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=$pg_port;DATABASE=zelkor_test;UID=zelkor"

# A MariaDB server of this run for the ODBC tests, stopped at the end as well.
mariadb_dir=$(mktemp -d "${TMPDIR:-/tmp}/zelkor-mariadb.XXXXXX")
stop_servers() {
  stop_pg
  "$root/scripts/mariadb-test-server.sh" stop "$mariadb_dir" || true
}
trap stop_servers EXIT
ZELKOR_TEST_ODBC_MARIADB=$("$root/scripts/mariadb-test-server.sh" start "$mariadb_dir")
export ZELKOR_TEST_ODBC_MARIADB
echo "MariaDB test server: ${ZELKOR_TEST_ODBC_MARIADB%%PWD=*}PWD=..."

# The Wine tests run once, below, not as the ctest entry labelled wine.
ctest --test-dir build/default -j "$jobs" --output-on-failure -LE wine

echo "== build and test (sanitizers)"
cmake --preset asan >/dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan -j "$jobs" --output-on-failure -LE wine

echo "== fuzz corpus replay (sanitizers)"
# The asan build above holds each fuzz target as a replay program; run it over its corpus.
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  if ! out=$(build/asan/fuzz/"$target" "$corpus" 2>&1); then
    echo "$out"
    exit 1
  fi
  echo "$target: ${out##*$'\n'}"
done

"$root/scripts/package-test.sh"

echo "== Windows DLLs (mingw-w64) under Wine"
"$root/scripts/wine-test.sh"
