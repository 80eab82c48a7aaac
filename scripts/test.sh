#!/usr/bin/env bash
# Sets up, builds and runs every test: unit and end-to-end tests on SQLite, PostgreSQL and
# MariaDB (through ODBC),
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz corpus replay,
# the Debian package installed into a scratch root, and the Windows DLLs built with mingw-w64
# and run under Wine (x86_64 natively, the i686 product under emulation).
#
# The tests spend much of their time waiting (on the servers, on locks and timeouts they wait
# out, on the processes they start), so the next build runs beside them at a lower priority and
# takes the processor time they leave.
#
# Each stage's start and wall time are printed as a table at the end, also when a stage fails
# (the failed stage is marked and the stages after it are not run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

# ---- The stage table.
stage_rows=()
stage_name=
stage_began=
run_began=$SECONDS
# stage_row NAME BEGAN [MARK [ENDED]]: a line of the table for a stage that began at BEGAN and
# ended at ENDED (now if not given).
stage_row() {
  local ended=${4:-$SECONDS}
  stage_rows+=("$(printf '%-44s %6d s %6d s  %s' "$1" $(($2 - run_began)) $((ended - $2)) "${3:-}")")
}
# stage NAME COMMAND...: runs COMMAND as one stage of the table.
stage() {
  stage_name=$1
  shift
  echo "== $stage_name"
  stage_began=$SECONDS
  "$@"
  stage_row "$stage_name" "$stage_began"
  stage_name=
}
# beside NAME COMMAND...: starts COMMAND as a stage that runs beside the following ones, niced
# (the tests in front keep their pace), its output kept in a log; `join` waits for it.
beside_names=()
beside_pids=()
beside_began=()
beside_logs=()
beside() {
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/zelkor-stage.XXXXXX")
  echo "== $1 (beside the next stages; its output follows when it ends)"
  beside_names+=("$1")
  beside_began+=("$SECONDS")
  beside_logs+=("$log")
  shift
  # (A process group of its own, so that a failed run stops all of it; the time it ends, since
  # it is waited for later.)
  set -m
  (
    renice -n 10 -p "$BASHPID" >/dev/null
    status=0
    "$@" || status=$?
    echo "$SECONDS" >"$log.end"
    exit "$status"
  ) >"$log" 2>&1 &
  beside_pids+=("$!")
  set +m
}
# join: waits for the stages started by `beside`, in the order they began, prints each one's
# output and ends the run if one failed.
join() {
  local failed=0 status log ended
  while ((${#beside_pids[@]})); do
    status=0
    wait "${beside_pids[0]}" || status=$?
    log=${beside_logs[0]}
    echo "== ${beside_names[0]} (output)"
    cat "$log"
    ended=$(cat "$log.end" 2>/dev/null || echo "$SECONDS")
    rm -f "$log" "$log.end"
    stage_row "${beside_names[0]}" "${beside_began[0]}" "$( ((status == 0)) || echo FAILED)" "$ended"
    ((status == 0)) || failed=$status
    beside_names=("${beside_names[@]:1}") beside_pids=("${beside_pids[@]:1}")
    beside_began=("${beside_began[@]:1}") beside_logs=("${beside_logs[@]:1}")
  done
  return "$failed"
}
# stop_beside: on a failed run, stops the stages still running beside it and shows their output.
stop_beside() {
  local i
  for i in "${!beside_pids[@]}"; do
    kill -- "-${beside_pids[$i]}" 2>/dev/null || true
    wait "${beside_pids[$i]}" 2>/dev/null || true
    echo "== ${beside_names[$i]} (stopped; its output)"
    cat "${beside_logs[$i]}"
    rm -f "${beside_logs[$i]}" "${beside_logs[$i]}.end"
    stage_row "${beside_names[$i]}" "${beside_began[$i]}" stopped
  done
  beside_pids=()
}
print_stage_table() {
  local status=$1 row
  [ -z "$stage_name" ] || stage_row "$stage_name" "$stage_began" FAILED
  echo
  echo "== stage times (wall clock; a stage run beside others overlaps them)"
  printf '%-44s %8s %8s\n' stage began took
  for row in "${stage_rows[@]}"; do echo "$row"; done
  printf '%-44s %8s %6d s  %s\n' total "" $((SECONDS - run_began)) \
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
  stop_beside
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

# 32-bit Wine and its emulator too, here: the i686 and installer suites run at once later, and
# neither may install them beside the other or beside a running suite.
set_up() { "$root/scripts/setup.sh" test && "$root/scripts/setup-wine32.sh" >/dev/null; }
stage "set-up (packages)" set_up
stage "configure release" configure default
stage "build release" build default
stage "start PostgreSQL and MariaDB" start_servers
stage "configure sanitizers" configure asan
beside "build sanitizers" build asan
stage "ctest release" run_ctest default
join
# (Before the Windows build starts, which also builds in the release tree.)
stage "Debian package (from the release tree)" "$root/scripts/package-test.sh" build/default
beside "Windows DLLs: build and checks" "$root/scripts/wine-test.sh" --build-only
stage "ctest sanitizers" run_ctest asan
stage "fuzz corpus replay (sanitizers)" fuzz_replay
join
# Each Wine suite in a prefix, a namespace and a fixture server of its own; the emulated ones
# spend much of their time waiting on Wine's own processes, so the three run together.
beside "Wine i686" "$root/scripts/wine-test.sh" --prebuilt i686
beside "Wine installer package (msi)" "$root/scripts/wine-test.sh" --prebuilt msi
stage "Wine x64" "$root/scripts/wine-test.sh" --prebuilt x64
join
