#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests, listening on 127.0.0.1 only.
#
#   pg-test-server.sh start DIR   initdb into DIR, start on a free port, create the database
#                                 zelkor_test and print its URL
#   pg-test-server.sh halt DIR    stop the server and keep its data (a server gone mid-run)
#   pg-test-server.sh resume DIR  start it again on the same port
#   pg-test-server.sh stop DIR    stop the server and remove DIR
#
# The server refuses to run as root, so under root it runs as the system user "postgres".
# Authentication is trust on the loopback address; nothing else can reach it.
# fsync and full-page writes are off for speed; ZELKOR_PG_FSYNC=on at start keeps them on, as
# a deployed server has them (the benchmarks).
set -euo pipefail

usage() {
  echo "usage: $0 start|halt|resume|stop DIR" >&2
  exit 2
}
(($# == 2)) || usage
cmd=$1
dir=$2

bindir=${ZELKOR_PG_BINDIR:-}
if [[ -z $bindir ]]; then
  if command -v pg_config >/dev/null && [[ -x $(pg_config --bindir)/initdb ]]; then
    bindir=$(pg_config --bindir)
  else
    bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  fi
fi
[[ -x $bindir/initdb ]] || { echo "no PostgreSQL server binaries found (set ZELKOR_PG_BINDIR)" >&2; exit 1; }

if [[ $(id -u) -eq 0 ]]; then
  run_user=${ZELKOR_PG_USER:-postgres}
  getent passwd "$run_user" >/dev/null ||
    useradd --system --no-create-home --shell /usr/sbin/nologin "$run_user"
  as_server() { runuser -u "$run_user" -- "$@"; }
else
  run_user=$(id -un)
  as_server() { "$@"; }
fi

free_port() {
  if command -v python3 >/dev/null; then
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
    return
  fi
  local port
  for _ in $(seq 200); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  echo "no free port found" >&2
  return 1
}

pg_start() {
  as_server "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-p $(cat "$dir/port")" start >/dev/null
}

case $cmd in
  start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    chown "$run_user" "$dir"
    chmod 700 "$dir"
    as_server "$bindir/initdb" -D "$dir/data" -U zelkor --auth=trust -E UTF8 --locale=C.UTF-8 \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    as_server tee -a "$dir/data/postgresql.conf" >/dev/null <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir'
fsync = ${ZELKOR_PG_FSYNC:-off}
full_page_writes = ${ZELKOR_PG_FSYNC:-off}
EOF
    # Another job may take the port between the look-up and the start: try a few.
    started=0
    for _ in 1 2 3 4 5; do
      free_port >"$dir/port"
      if pg_start; then
        started=1
        break
      fi
    done
    if ((!started)); then
      cat "$dir/server.log" >&2
      exit 1
    fi
    port=$(cat "$dir/port")
    as_server "$bindir/createdb" -h 127.0.0.1 -p "$port" -U zelkor zelkor_test
    echo "postgresql://zelkor@127.0.0.1:$port/zelkor_test"
    ;;
  halt)
    as_server "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
  resume)
    pg_start
    ;;
  stop)
    if [[ -f $dir/data/postmaster.pid ]]; then
      as_server "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
    fi
    rm -rf "$dir"
    ;;
  *)
    usage
    ;;
esac
