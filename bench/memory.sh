#!/usr/bin/env bash
# Peak resident memory of whole zelkor runs against answers of every shape: the real answers
# of both feeds, and hostile ones of 200 MB or more (junk lines with and without a size up
# front, nothing but line breaks, a gzip bomb, a large well-formed rate file, a local file of
# line breaks) and the most lines an answer under the default limit can have. Each shape runs once; memory figures barely vary between runs.
# Usage: bench/memory.sh [BUILD_DIR] [ZELKOR]   (ZELKOR: the command to measure, by default the
# build's own; the fixture server always comes from BUILD_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
zelkor=${2:-$build/src/cli/zelkor}
server=$build/tests/zelkor_fixture_server
work=$(mktemp -d)
coproc SERVER { "$server" --shapes; }
trap 'exec {SERVER[1]}>&-; wait 2>/dev/null; rm -rf "$work"' EXIT
read -r port <&"${SERVER[0]}"
base=http://127.0.0.1:$port
db=$work/rates.db
head -c 200000000 /dev/zero | tr '\0' '\n' >"$work/empty-lines.txt"

printf "%-4s %-34s %5s %9s %8s  %s\n" feed answer exit "peak MB" wall result
run() {  # feed, shape name, source
  local feed=$1 name=$2 source=$3
  rm -f "$db" "$db-wal" "$db-shm"
  "$zelkor" init --db "sqlite:$db" 2>/dev/null
  local rc=0
  /usr/bin/time -f "%e %M" -o "$work/time" "$zelkor" "$feed" --no-progress --db "sqlite:$db" \
    --source "$source" >/dev/null 2>"$work/err" || rc=$?
  read -r t m < <(tail -n 1 "$work/time")  # after "Command exited with non-zero status"
  # The failure's text when there is one, else the summary line.
  local result
  result=$(grep -v "^zelkor $feed: [0-9]* lines read" "$work/err" | head -n 1 | cut -c 1-90 || true)
  [ -n "$result" ] || result=$(tail -n 1 "$work/err" | sed 's/^zelkor [a-z]*: //' | cut -c 1-90)
  printf "%-4s %-34s %5s %9.1f %7.1fs  %s\n" "$feed" "$name" "$rc" \
    "$(awk "BEGIN{print $m/1024}")" "$t" "$result"
}

run nok "three-year answer (3.8 MB)" "$base"
run nok "200 MB junk lines, Content-Length" "$base/shapes/junk-lines"
run nok "200 MB junk lines, chunked" "$base/shapes/junk-lines-chunked"
run nok "200 MB empty lines, chunked" "$base/shapes/empty-lines"
run nok "64 MiB - 1 byte empty lines, chunked" "$base/shapes/empty-lines-under-limit"
run nok "gzip bomb (1 GiB of line breaks)" "$base/shapes/gzip-bomb"
run nok "local file, 200 MB empty lines" "$work/empty-lines.txt"
run dk "rate file, 32 000 rates" "$base/dk.xml"
run dk "200 MB no XML, chunked" "$base/shapes/junk-lines-chunked"
run dk "200 MB empty lines, chunked" "$base/shapes/empty-lines"
run dk "gzip bomb (1 GiB of line breaks)" "$base/shapes/gzip-bomb"
run dk "well-formed rate file, 60 MB" "$base/shapes/large-xml"
run dk "local file, 200 MB empty lines" "$work/empty-lines.txt"
