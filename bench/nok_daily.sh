#!/usr/bin/env bash
# The daily Norwegian run of two builds side by side, for a before-and-after figure on a busy
# machine: each round runs, for each build in turn, `zelkor --version`, a run with nothing new
# (the database holds the fixture's newest day) and the full three-year import into a new file,
# so that a change of load hits both builds alike; the best of the rounds counts. Prints each
# build's best times, the ratio of the run with nothing new to --version, and the bytes of the
# answer to the request each build's run with nothing new makes.
# Usage: bench/nok_daily.sh ZELKOR_BEFORE ZELKOR_AFTER [ROUNDS] [BUILD_DIR]  (default 20 rounds;
# the fixture server from BUILD_DIR, default build/default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
builds=("$1" "$2")
rounds=${3:-20}
server=${4:-$root/build/default}/tests/zelkor_fixture_server
work=$(mktemp -d)
coproc SERVER { "$server"; }
cleanup() {
  exec {SERVER[1]}>&-
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
read -r port <&"${SERVER[0]}"
base=http://127.0.0.1:$port

now() { echo "${EPOCHREALTIME/,/.}"; }
# run NAME COMMAND...: the command's wall time, kept in best[NAME] when it is the best so far.
declare -A best
run() {
  local name=$1 start end t
  shift
  start=$(now)
  "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  end=$(now)
  t=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')
  best[$name]=$(awk -v a="$t" -v b="${best[$name]:-999}" 'BEGIN { print (a < b ? a : b) }')
}

for b in 0 1; do
  "${builds[$b]}" init --db "sqlite:$work/init$b.db" 2>/dev/null
  cp "$work/init$b.db" "$work/filled$b.db"
  "${builds[$b]}" nok --no-progress --db "sqlite:$work/filled$b.db" --source "$base" 2>/dev/null
done
for _ in $(seq "$rounds"); do
  for b in 0 1; do
    zelkor=${builds[$b]}
    run "version$b" "$zelkor" --version
    run "none$b" "$zelkor" nok --no-progress --db "sqlite:$work/filled$b.db" --source "$base"
    cp "$work/init$b.db" "$work/new$b.db"
    run "full$b" "$zelkor" nok --no-progress --db "sqlite:$work/new$b.db" --source "$base"
    rm -f "$work/new$b.db"
  done
done
for b in 0 1; do
  address=$("${builds[$b]}" nok -v --no-progress --db "sqlite:$work/filled$b.db" --source "$base" 2>&1 |
    sed -n 's/^zelkor nok: GET //p' | head -n 1)
  bytes=$(/usr/bin/python3 -c '
import sys, urllib.error, urllib.request
try:
    print(len(urllib.request.urlopen(sys.argv[1]).read()))
except urllib.error.HTTPError as answer:
    print(len(answer.read()))' "$address")
  printf "%-6s --version %.4f s, nothing new %.4f s (%.2fx), full import %.4f s, %s bytes\n" \
    "$([ $b = 0 ] && echo before || echo after)" "${best[version$b]}" "${best[none$b]}" \
    "$(awk "BEGIN{print ${best[none$b]}/${best[version$b]}}")" "${best[full$b]}" "$bytes"
done
