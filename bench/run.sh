#!/usr/bin/env bash
# Whole-process runs of the zelkor command against the fixture server on 127.0.0.1: wall time
# and peak memory of the full Norwegian import into a new SQLite file, the run with nothing new,
# and the import of a 32 000-rate XML file. With ZELKOR_BENCH_PG_URL (a PostgreSQL URL whose
# user may create databases) the Norwegian runs are repeated on PostgreSQL.
# Usage: bench/run.sh [BUILD_DIR]   (default build/default, built with the default preset)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
zelkor=$build/src/cli/zelkor
server=$build/tests/zelkor_fixture_server
work=$(mktemp -d)
coproc SERVER { "$server"; }
trap 'exec {SERVER[1]}>&-; wait 2>/dev/null; rm -rf "$work"' EXIT
read -r port <&"${SERVER[0]}"
base=http://127.0.0.1:$port

measure() {  # name, then the command; prints wall seconds and peak resident MB (best of 5)
  local name=$1 best_time=999 best_mem=0; shift
  for _ in 1 2 3 4 5; do
    [ -n "${PREPARE:-}" ] && eval "$PREPARE"
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err"; exit 1; }
    read -r t m <"$work/time"
    if awk "BEGIN{exit !($t < $best_time)}"; then best_time=$t; best_mem=$m; fi
  done
  printf "%-44s %8.3f s %8.1f MB\n" "$name" "$best_time" "$(awk "BEGIN{print $best_mem/1024}")"
}

db=$work/rates.db
PREPARE="rm -f $db $db-wal $db-shm; $zelkor init --db sqlite:$db 2>/dev/null" \
  measure "nok: full three-year import, SQLite" "$zelkor" nok --no-progress --db "sqlite:$db" --source "$base"
PREPARE="" measure "nok: nothing new, SQLite" "$zelkor" nok --no-progress --db "sqlite:$db" --source "$base"
PREPARE="rm -f $db $db-wal $db-shm; $zelkor init --db sqlite:$db 2>/dev/null" \
  measure "dk: 32 000-rate file, SQLite" "$zelkor" dk --no-progress --db "sqlite:$db" --source "$base/dk.xml"

if [ -n "${ZELKOR_BENCH_PG_URL:-}" ]; then
  pg=$ZELKOR_BENCH_PG_URL
  PREPARE="psql -q '$pg' -c 'drop schema if exists c cascade; drop schema if exists m cascade' >/dev/null 2>&1; $zelkor init --db '$pg' 2>/dev/null" \
    measure "nok: full three-year import, PostgreSQL" "$zelkor" nok --no-progress --db "$pg" --source "$base"
  PREPARE="" measure "nok: nothing new, PostgreSQL" "$zelkor" nok --no-progress --db "$pg" --source "$base"
fi
