#!/usr/bin/env bash
# One download into many databases, as a provider with a database per client runs the command:
#  - 10 000 SQLite files with nothing new (a week's answer from a local file,
#    examples/nok-sample.csv, into files that already hold it): wall time, peak resident memory
#    and the most descriptors open at once; then `status --json` over the same 10 000;
#  - full three-year imports into 120 new SQLite files, --jobs 1 against --jobs 2 (best of
#    ROUNDS each, interleaved);
#  - 300 PostgreSQL databases on one server (fsync on) with nothing new, --jobs 4: wall time and
#    the most connections to them at once (pg_stat_activity, sampled every 10 ms).
# PostgreSQL: a throw-away server from scripts/pg-test-server.sh when its binaries are
# installed; ZELKOR_BENCH_PG=0 leaves it out. Needs about 450 MB of disk in TMPDIR.
# Usage: bench/many_databases.sh [BUILD_DIR] [ROUNDS]   (default build/default; 3 rounds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
rounds=${2:-3}
zelkor=$build/src/cli/zelkor
week=$root/examples/nok-sample.csv
work=$(mktemp -d)
pg_dir=""
. "$root/bench/fixture_server.sh"
start_fixture_server "$build"
cleanup() {
  stop_fixture_server
  [ -z "$pg_dir" ] || "$root/scripts/pg-test-server.sh" stop "$pg_dir" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# watched OUT COMMAND...: runs the command under GNU time while sampling its open descriptors
# every 10 ms; prints "seconds peak-KB most-descriptors exit-code".
watched() {
  local out=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$out" 2>"$work/err" &
  local timer=$! most=0 rc=0
  local pid
  sleep 0.05
  pid=$(pgrep -P "$timer" | head -n 1 || true)
  while kill -0 "$timer" 2>/dev/null; do
    if [ -n "$pid" ]; then
      local n
      n=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)
      [ "$n" -gt "$most" ] && most=$n
    fi
    sleep 0.01
  done
  wait "$timer" || rc=$?
  read -r t m < <(tail -n 1 "$work/time")
  echo "$t $m $most $rc"
}

printf "%-58s %9s %8s %6s %4s\n" run wall "peak MB" fds exit
show() {  # name, "seconds KB fds rc"
  read -r t m f rc <<<"$2"
  printf "%-58s %7.2f s %8.1f %6s %4s\n" "$1" "$t" "$(awk "BEGIN{print $m/1024}")" "$f" "$rc"
}

# 10 000 SQLite files that hold the week already.
mkdir "$work/many"
"$zelkor" nok -q --no-progress --db "sqlite:$work/seed.db" --source "$week"
for i in $(seq 1 10000); do
  cp "$work/seed.db" "$work/many/d$i.db"
  echo "sqlite:$work/many/d$i.db"
done >"$work/many.list"
for jobs in 2 1; do
  show "10 000 SQLite, nothing new, --jobs $jobs" \
    "$(watched /dev/null "$zelkor" nok -q --no-progress --jobs "$jobs" --db-list "$work/many.list" \
      --source "$week")"
done
show "status --json over the 10 000, --jobs 2" \
  "$(watched "$work/status.json" "$zelkor" status --json --max-age 36500 \
    --db-list "$work/many.list")"
echo "  status --json: $(grep -c '"database"' "$work/status.json") databases listed"
rm -rf "$work/many"

# Full imports into 120 new files, the three years from the fixture server.
mkdir "$work/full"
for i in $(seq 1 120); do echo "sqlite:$work/full/f$i.db"; done >"$work/full.list"
declare -A best
for _ in $(seq "$rounds"); do
  for jobs in 1 2; do
    rm -f "$work"/full/*
    read -r t _ _ rc <<<"$(watched /dev/null "$zelkor" nok -q --no-progress --jobs "$jobs" \
      --db-list "$work/full.list" --source "$base")"
    [ "$rc" = 0 ] || { cat "$work/err" >&2; exit 1; }
    best[$jobs]=$(awk -v a="$t" -v b="${best[$jobs]:-999}" 'BEGIN { print (a < b ? a : b) }')
  done
done
printf "%-58s %7.2f s / %.2f s = %.2fx\n" "120 new SQLite files, full import: --jobs 1 / --jobs 2" \
  "${best[1]}" "${best[2]}" "$(awk "BEGIN{print ${best[1]}/${best[2]}}")"
rm -rf "$work/full"

# 300 PostgreSQL databases on one server with nothing new, --jobs 4.
if [ "${ZELKOR_BENCH_PG:-1}" != 0 ] && ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
  pg_dir=$(mktemp -d)
  pg=$(ZELKOR_PG_FSYNC=on "$root/scripts/pg-test-server.sh" start "$pg_dir")
  server_url=${pg%/*}
  psql -q "$pg" -c 'create database bench_seed'
  "$zelkor" nok -q --no-progress --db "$server_url/bench_seed" --source "$week"
  for i in $(seq 1 300); do
    echo "create database bench_$i template bench_seed;"
  done | psql -q "$pg" >/dev/null
  for i in $(seq 1 300); do echo "$server_url/bench_$i"; done >"$work/pg.list"
  : >"$work/connections"
  (
    while :; do
      psql -At "$pg" -c "select count(*) from pg_stat_activity where datname like 'bench\_%'" \
        >>"$work/connections" 2>/dev/null || true
      sleep 0.01
    done
  ) &
  sampler=$!
  show "300 PostgreSQL databases, nothing new, --jobs 4" \
    "$(watched /dev/null "$zelkor" nok -q --no-progress --jobs 4 --db-list "$work/pg.list" \
      --source "$week")"
  kill "$sampler" 2>/dev/null || true
  wait "$sampler" 2>/dev/null || true
  echo "  most connections to them at once: $(sort -n "$work/connections" | tail -n 1)" \
    "($(wc -l <"$work/connections") samples)"
fi
