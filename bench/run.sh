#!/usr/bin/env bash
# Whole-process runs of the zelkor command and of the Python reference importer
# (bench/reference_import.py, same database work and SQLite settings) against the fixture server
# on 127.0.0.1, interleaved: each round runs zelkor, then Python, and the best of the rounds
# counts. Prints each tool's best wall time and the ratio zelkor / Python for the Norwegian
# three-year import into a new file, the Norwegian run with nothing new, the import of a
# 32 000-rate XML file into a new file and the XML run with nothing new; then zelkor's peak
# memory of both full imports; then the daily Norwegian run with nothing new against
# `zelkor --version` and the bytes it downloads; then, when a PostgreSQL server is there,
# zelkor's Norwegian times on it with fsync on; then bench/many_databases.sh.
# PostgreSQL: ZELKOR_BENCH_PG_URL (a URL whose user may create and drop the schemas c and m),
# else a throw-away server with fsync on from scripts/pg-test-server.sh when its binaries are
# installed; ZELKOR_BENCH_PG=0 leaves PostgreSQL out.
# Usage: bench/run.sh [BUILD_DIR] [ROUNDS] [ZELKOR]   (default build/default, built with the
# default preset; 5 rounds; ZELKOR: the command to measure, by default the build's own, for
# figures of another version; the fixture server always comes from BUILD_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
rounds=${2:-5}
zelkor=${3:-$build/src/cli/zelkor}
python=(/usr/bin/python3 "$root/bench/reference_import.py")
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
db=$work/rates.db

fresh() {  # a database as `zelkor init` leaves it
  rm -f "$db" "$db-wal" "$db-shm"
  cp "$work/init.db" "$db"
}
filled() {  # a database that already holds the feed's rows: $1 is nok or dk
  rm -f "$db" "$db-wal" "$db-shm"
  cp "$work/$1.db" "$db"
}
"$zelkor" init --db "sqlite:$work/init.db" 2>/dev/null
for feed in nok dk; do
  cp "$work/init.db" "$work/$feed.db"
  source=$base
  [ $feed = dk ] && source=$base/dk.xml
  "$zelkor" $feed --no-progress --db "sqlite:$work/$feed.db" --source "$source" 2>/dev/null
done

# timed PREPARE COMMAND...: runs PREPARE, then the command; sets t (seconds, to the microsecond:
# GNU time's wall clock has only hundredths, too coarse for runs of a few tens of milliseconds).
timed() {
  local prepare=$1
  shift
  $prepare
  local start=${EPOCHREALTIME/,/.}
  "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  local end=${EPOCHREALTIME/,/.}
  t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
}

# peak PREPARE COMMAND...: runs PREPARE, then the command under GNU time; sets m (KB).
peak_of() {
  local prepare=$1
  shift
  $prepare
  /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; exit 1; }
  read -r m <"$work/time"
}

best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }

printf "%-46s %9s %9s %8s\n" run zelkor python ratio
declare -A peak
compare() {  # name, prepare (a function and its argument), feed, source
  local name=$1 prepare=$2 feed=$3 source=$4 zt=999 pt=999
  for _ in $(seq "$rounds"); do
    timed "$prepare" "$zelkor" "$feed" --no-progress --db "sqlite:$db" --source "$source"
    zt=$(best "$t" "$zt")
    timed "$prepare" "${python[@]}" "$feed" --db "$db" --source "$source"
    pt=$(best "$t" "$pt")
  done
  # Peak memory does not vary with the load as times do: one run gives it.
  peak_of "$prepare" "$zelkor" "$feed" --no-progress --db "sqlite:$db" --source "$source"
  peak[$name]=$m
  printf "%-46s %7.3f s %7.3f s %7.2fx\n" "$name" "$zt" "$pt" "$(awk "BEGIN{print $zt/$pt}")"
}

compare "nok: full three-year import, new file" fresh nok "$base"
compare "nok: nothing new" "filled nok" nok "$base"
compare "dk: full import of 32 000 rates, new file" fresh dk "$base/dk.xml"
compare "dk: nothing new" "filled dk" dk "$base/dk.xml"
printf "%-46s %7.1f MB / %.1f MB\n" "zelkor peak memory: nok full / dk full" \
  "$(awk "BEGIN{print ${peak[nok: full three-year import, new file]}/1024}")" \
  "$(awk "BEGIN{print ${peak[dk: full import of 32 000 rates, new file]}/1024}")"

# The daily Norwegian run with nothing new (the database holds the bank's newest day) against
# `zelkor --version` in the same rounds, and the bytes of the answer to the request it makes
# (the address its -v output names, fetched again).
version_t=999 daily_t=999
for _ in $(seq "$rounds"); do
  timed : "$zelkor" --version
  version_t=$(best "$t" "$version_t")
  timed "filled nok" "$zelkor" nok --no-progress --db "sqlite:$db" --source "$base"
  daily_t=$(best "$t" "$daily_t")
done
filled nok
address=$("$zelkor" nok -v --no-progress --db "sqlite:$db" --source "$base" 2>&1 |
  sed -n 's/^zelkor nok: GET //p' | head -n 1)
bytes=$(/usr/bin/python3 - "$address" <<'PY'
import sys, urllib.error, urllib.request
try:
    body = urllib.request.urlopen(sys.argv[1]).read()
except urllib.error.HTTPError as answer:
    body = answer.read()
print(len(body))
PY
)
printf "%-46s %7.3f s / %.3f s %7.2fx, %s bytes\n" "nok daily, nothing new / --version" \
  "$daily_t" "$version_t" "$(awk "BEGIN{print $daily_t/$version_t}")" "$bytes"

pg=${ZELKOR_BENCH_PG_URL:-}
if [ -z "$pg" ] && [ "${ZELKOR_BENCH_PG:-1}" != 0 ] &&
  ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
  pg_dir=$(mktemp -d)
  pg=$(ZELKOR_PG_FSYNC=on "$root/scripts/pg-test-server.sh" start "$pg_dir")
fi
if [ -n "$pg" ]; then
  pg_fresh() {
    psql -q "$pg" -c 'drop schema if exists c cascade; drop schema if exists m cascade' \
      >/dev/null 2>&1
    "$zelkor" init --db "$pg" 2>/dev/null
  }
  pg_none() { :; }
  full=999 none=999
  for _ in $(seq "$rounds"); do
    timed pg_fresh "$zelkor" nok --no-progress --db "$pg" --source "$base"
    full=$(best "$t" "$full")
    timed pg_none "$zelkor" nok --no-progress --db "$pg" --source "$base"
    none=$(best "$t" "$none")
  done
  printf "%-46s %7.3f s / %.3f s (fsync %s)\n" "PostgreSQL: nok full / nothing new" "$full" \
    "$none" "$(psql -At "$pg" -c 'show fsync' 2>/dev/null || echo '?')"
fi

# MariaDB through its ODBC driver: ZELKOR_BENCH_ODBC_MARIADB (an ODBC text whose user may drop
# and create the databases c and m), else a throw-away server from scripts/mariadb-test-server.sh
# (every commit flushed, innodb_flush_log_at_trx_commit=1); ZELKOR_BENCH_MARIADB=0 leaves it out.
maria=${ZELKOR_BENCH_ODBC_MARIADB:-}
if [ -z "$maria" ] && [ "${ZELKOR_BENCH_MARIADB:-1}" != 0 ] && command -v mariadbd >/dev/null; then
  maria_dir=$(mktemp -d)
  trap 'cleanup; "$root/scripts/mariadb-test-server.sh" stop "$maria_dir" >/dev/null 2>&1 || true' EXIT
  maria=$("$root/scripts/mariadb-test-server.sh" start "$maria_dir")
fi
if [ -n "$maria" ]; then
  maria_fresh() {
    local host=${maria#*SERVER=} port=${maria#*PORT=} user=${maria#*UID=} pass=${maria#*PWD=}
    MYSQL_PWD=${pass%%;*} mariadb --no-defaults -h "${host%%;*}" -P "${port%%;*}" \
      -u "${user%%;*}" -e 'drop database if exists c; drop database if exists m'
    "$zelkor" init -q --db "odbc:$maria" 2>/dev/null
  }
  maria_none() { :; }
  full=999 none=999
  for _ in $(seq "$rounds"); do
    timed maria_fresh "$zelkor" nok --no-progress --db "odbc:$maria" --source "$base"
    full=$(best "$t" "$full")
    timed maria_none "$zelkor" nok --no-progress --db "odbc:$maria" --source "$base"
    none=$(best "$t" "$none")
  done
  printf "%-46s %7.3f s / %.3f s\n" "MariaDB (ODBC): nok full / nothing new" "$full" "$none"
fi

# Many databases from one download (bench/many_databases.sh: 10 000 SQLite files, 120 full
# imports with --jobs 1 and 2, 300 PostgreSQL databases); ZELKOR_BENCH_MANY=0 leaves them out.
if [ "${ZELKOR_BENCH_MANY:-1}" != 0 ]; then
  "$root/bench/many_databases.sh" "$build"
fi
