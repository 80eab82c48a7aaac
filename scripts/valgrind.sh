#!/usr/bin/env bash
# Runs the unit and end-to-end tests under valgrind memcheck on a plain Debug build of their own
# (build/valgrind): any memory error or definitely or indirectly lost block fails the run.
# Too slow for every test run; run it by hand or on a schedule.
#
#   scripts/valgrind.sh [gtest arguments...]   e.g. --gtest_filter='Sqlite*'
#
# The tests that start the zelkor command run it natively (valgrind does not follow children);
# the test process itself is still checked. A PostgreSQL server of this run serves the
# PostgreSQL tests, as in scripts/test.sh.
#
# Left out unless a --gtest_filter is given: HttpClientTest.FaultsEndInFailures, whose client
# has a 1-second total timeout that a 1 MB download cannot meet at valgrind's speed (the
# oversized-body cases end in a timeout instead of the size failure they check).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if ! command -v valgrind >/dev/null; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends valgrind
fi

build=build/valgrind
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELKOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target zelkor_tests zelkor

pg_dir=$(mktemp -d "${TMPDIR:-/tmp}/zelkor-pg.XXXXXX")
stop_pg() { "$root/scripts/pg-test-server.sh" stop "$pg_dir" || true; }
trap stop_pg EXIT
ZELKOR_TEST_PG_URL=$("$root/scripts/pg-test-server.sh" start "$pg_dir")
export ZELKOR_TEST_PG_URL ZELKOR_TEST_PG_DIR=$pg_dir

filter=(--gtest_filter=-HttpClientTest.FaultsEndInFailures)
for argument in "$@"; do
  if [[ $argument == --gtest_filter=* ]]; then filter=(); fi
done

log="$build/memcheck.log"
echo "memcheck report: $log"
status=0
valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=definite,indirect \
  --show-leak-kinds=definite,indirect --error-exitcode=1 --num-callers=30 --log-file="$log" \
  "$build/tests/zelkor_tests" "${filter[@]}" "$@" || status=$?
grep -E "ERROR SUMMARY|definitely lost|indirectly lost" "$log" || true
exit "$status"
