#!/usr/bin/env bash
# Whole-process runs of `zelkor se` beside `zelkor nok` against the fixture server on 127.0.0.1
# (tests/fixture_server_main.cc: the Riksbank's API with 33 series over three years, the
# Norwegian three years), best of ROUNDS, each round running every case once: the first run
# into a new file and the run with nothing new, for both feeds; se with the fixture's key, so
# that no wait of the bank's limit counts. Prints the best wall time of each case, the peak
# memory of the first runs and the requests of an se first run and of one with nothing new.
# Usage: bench/se_runs.sh [BUILD_DIR] [ROUNDS]   (default build/default; 10 rounds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
rounds=${2:-10}
zelkor=$build/src/cli/zelkor
work=$(mktemp -d)
coproc SERVER { "$build/tests/zelkor_fixture_server"; }
cleanup() {
  exec {SERVER[1]}>&-
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
read -r port <&"${SERVER[0]}"
base=http://127.0.0.1:$port
export ZELKOR_RIKSBANK_KEY=fixture-key

run() {  # feed, database file: one run of the feed into it
  "$zelkor" "$1" --no-progress --source "$base" --db "sqlite:$2" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; exit 1; }
}
# timed FEED FRESH: sets t, the run's wall time in seconds; FRESH=1 starts from no file.
timed() {
  local db=$work/$1.db
  [ "$2" = 1 ] && rm -f "$db" "$db-wal" "$db-shm"
  local start=${EPOCHREALTIME/,/.}
  run "$1" "$db"
  local end=${EPOCHREALTIME/,/.}
  t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
}
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }

declare -A best_of
for ((round = 0; round < rounds; round++)); do
  for feed in nok se; do
    timed $feed 1
    best_of[$feed-first]=$(best "${best_of[$feed-first]:-99}" "$t")
    timed $feed 0
    best_of[$feed-none]=$(best "${best_of[$feed-none]:-99}" "$t")
  done
done
printf "%-44s %10s %10s\n" run nok se
printf "%-44s %9.3fs %9.3fs\n" "first run: three years into a new file" \
  "${best_of[nok-first]}" "${best_of[se-first]}"
printf "%-44s %9.1fms %8.1fms\n" "nothing new" \
  "$(awk -v t="${best_of[nok-none]}" 'BEGIN { print t * 1000 }')" \
  "$(awk -v t="${best_of[se-none]}" 'BEGIN { print t * 1000 }')"

for feed in nok se; do
  rm -f "$work/peak.db"
  /usr/bin/time -f "%M" -o "$work/time" "$zelkor" $feed --no-progress --source "$base" \
    --db "sqlite:$work/peak.db" >/dev/null 2>&1
  read -r kb <"$work/time"
  printf "peak memory, %s first run: %.1f MB\n" $feed "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')"
done
rows=$(sqlite3 "$work/se.db" "select count(*) from valuta_dag" 2>/dev/null || echo "?")
echo "se rows after a first run: $rows"

# The requests of a first run and of a run with nothing new, as -v tells them.
rm -f "$work/count.db"
for run in first "nothing new"; do
  "$zelkor" se -v --no-progress --source "$base" --db "sqlite:$work/count.db" >/dev/null \
    2>"$work/verbose"
  echo "se requests, $run: $(grep -c '^zelkor se: GET ' "$work/verbose")"
done
