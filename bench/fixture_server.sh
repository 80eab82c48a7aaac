# Sourced by the benchmarks: the fixture server of BUILD_DIR on 127.0.0.1 as a coprocess.
# start_fixture_server BUILD_DIR [ARGS...] sets base (its address); stop_fixture_server ends it.

start_fixture_server() {
  local build=$1
  shift
  coproc SERVER { "$build/tests/zelkor_fixture_server" "$@"; }
  read -r port <&"${SERVER[0]}"
  base=http://127.0.0.1:$port
}

stop_fixture_server() {
  exec {SERVER[1]}>&-
  wait 2>/dev/null || true
}
