#!/usr/bin/env bash
# Installs the Debian 12 packages one purpose needs, after at most one apt-get update:
#
#   setup.sh run    building and running the zelkor command (scripts/run.sh)
#   setup.sh test   everything scripts/test.sh needs: the above, the test and benchmark
#                   libraries, clang and its sanitizer runtime, a PostgreSQL and a MariaDB server
#                   with the ODBC drivers of MariaDB, PostgreSQL and SQLite, what
#                   builds and checks the Debian package (dpkg-dev, lintian, man-db,
#                   systemd), the browser that draws the report page (chromium), the
#                   mingw-w64 and Wine tool chain and what builds, reads and signs the
#                   Windows installer package (wixl, msitools, osslsigncode, openssl)
#
# Several purposes may be given at once; packages already installed are left alone.
# --list PURPOSE... prints the packages instead of installing them.
set -euo pipefail

run_packages=(
  cmake ninja-build g++ pkg-config
  libcurl4-openssl-dev libxml2-dev libsqlite3-dev libpq-dev libicu-dev libcli11-dev
  nlohmann-json3-dev unixodbc-dev
)
test_packages=(
  "${run_packages[@]}"
  clang libclang-rt-14-dev python3 time
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  postgresql
  mariadb-server odbc-mariadb odbc-postgresql libsqliteodbc unixodbc unixodbc-dev
  dpkg-dev lintian man-db systemd
  chromium
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools wine wine64 xvfb xauth locales
  wixl msitools osslsigncode openssl
)

list_only=0
if [[ ${1:-} == --list ]]; then
  list_only=1
  shift
fi
(($#)) || set -- test
packages=()
for purpose in "$@"; do
  case $purpose in
    run) packages+=("${run_packages[@]}") ;;
    test) packages+=("${test_packages[@]}") ;;
    *)
      echo "usage: $0 [--list] run|test..." >&2
      exit 2
      ;;
  esac
done

if ((list_only)); then
  printf '%s\n' "${packages[@]}" | sort -u
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
