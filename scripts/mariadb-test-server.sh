#!/usr/bin/env bash
# A throw-away MariaDB server for the tests, listening on 127.0.0.1 only.
#
#   mariadb-test-server.sh start DIR   install a data folder into DIR, start on a free port,
#                                      create the user zelkor and print an ODBC connection
#                                      text for the "MariaDB Unicode" driver
#   mariadb-test-server.sh stop DIR    stop the server and remove DIR
#
# The server runs as the system user "mysql" under root, which owns the data and socket
# folders. The user zelkor has a password (ZELKOR_MARIADB_PASSWORD, or a made-up one) and may
# create databases; root reaches the server through the socket only.
# Every commit is flushed to the log as on a deployed server (innodb_flush_log_at_trx_commit=1).
set -euo pipefail

usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}
(($# == 2)) || usage
cmd=$1
dir=$2

server=$(command -v mariadbd || echo /usr/sbin/mariadbd)
[[ -x $server ]] || { echo "no MariaDB server found (apt-get install mariadb-server)" >&2; exit 1; }

if [[ $(id -u) -eq 0 ]]; then
  run_user=${ZELKOR_MARIADB_USER:-mysql}
  getent passwd "$run_user" >/dev/null ||
    useradd --system --no-create-home --shell /usr/sbin/nologin "$run_user"
else
  run_user=$(id -un)
fi

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

client() { mariadb --no-defaults --socket="$dir/run/mariadb.sock" -uroot "$@"; }

case $cmd in
  start)
    mkdir -p "$dir/data" "$dir/run"
    dir=$(cd "$dir" && pwd)
    chown "$run_user" "$dir" "$dir/data" "$dir/run"
    chmod 700 "$dir"
    chmod 755 "$dir/run"
    chmod o+x "$dir"
    mariadb-install-db --no-defaults --user="$run_user" --datadir="$dir/data" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 ||
      { cat "$dir/install.log" >&2; exit 1; }
    # Another job may take the port between the look-up and the start: try a few.
    started=0
    for _ in 1 2 3 4 5; do
      port=$(free_port)
      echo "$port" >"$dir/port"
      "$server" --no-defaults --user="$run_user" --datadir="$dir/data" \
        --socket="$dir/run/mariadb.sock" --pid-file="$dir/run/mariadb.pid" \
        --bind-address=127.0.0.1 --port="$port" --innodb-flush-log-at-trx-commit=1 \
        --innodb-buffer-pool-size=64M --skip-name-resolve --log-error="$dir/server.log" >>"$dir/server.out" 2>&1 &
      for _ in $(seq 300); do
        [[ -S $dir/run/mariadb.sock ]] && client -e 'select 1' >/dev/null 2>&1 && break
        kill -0 $! 2>/dev/null || break
        sleep 0.1
      done
      if client -e 'select 1' >/dev/null 2>&1; then
        started=1
        break
      fi
    done
    if ((!started)); then
      cat "$dir/server.log" >&2
      exit 1
    fi
    password=${ZELKOR_MARIADB_PASSWORD:-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')}
    client <<EOF
create user 'zelkor'@'127.0.0.1' identified by '$password';
grant all privileges on *.* to 'zelkor'@'127.0.0.1';
EOF
    echo "DRIVER={MariaDB Unicode};SERVER=127.0.0.1;PORT=$port;UID=zelkor;PWD=$password"
    ;;
  stop)
    if [[ -f $dir/run/mariadb.pid ]]; then
      pid=$(cat "$dir/run/mariadb.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
    rm -rf "$dir"
    ;;
  *)
    usage
    ;;
esac
