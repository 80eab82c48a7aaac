#!/usr/bin/env bash
# Builds the Debian package of the command, has lintian check it, unpacks it into a scratch root
# and runs what it installed: `zelkor --version`, the service's own command line against the
# shipped samples, with the settings file it ships, and checks the man page, the declared
# dependencies and the units: systemd-analyze verifies them and rates the service's sandbox.
#
#   scripts/package-test.sh [TREE]
#
# The package is built from the `package` preset's tree, or from TREE: a tree configured with
# the same settings (the `default` preset's, with the tests, which scripts/test.sh has built
# already), so that the command is compiled once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tree=${1:-build/package}

failed=0
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

echo "== Debian package from $tree"
if [ "$tree" = build/package ]; then
  cmake --preset package >/dev/null
fi
cmake --build "$tree" -j "$(nproc)"
for setting in CMAKE_BUILD_TYPE:STRING=RelWithDebInfo CMAKE_INSTALL_PREFIX:PATH=/usr; do
  grep -qxF "$setting" "$tree/CMakeCache.txt" || fail "$tree is not configured as the package: no $setting"
done
rm -f "$tree"/zelkor_*.deb
(cd "$tree" && cpack -G DEB >/dev/null)
deb=$(ls "$tree"/zelkor_*.deb)
echo "$deb"

version=$(sed -n 's/^project(zelkor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version is not $version"
[[ $(dpkg-parsechangelog -l packaging/changelog -S Version) == "$version" ]] ||
  fail "packaging/changelog has no entry for version $version on top"

# Every tag lintian shows is printed; an error or a warning fails the package.
echo "== lintian"
if ! command -v lintian >/dev/null; then
  fail "lintian is missing (package lintian)"
elif ! lintian --fail-on error,warning --display-info --pedantic "$deb" 2>&1; then
  fail "lintian reports errors or warnings on $deb"
fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(sed 's/ ([^)]*)//g; s/, */\n/g' <<<"$depends")
for library in libc6 libstdc++6 libcurl4 libxml2 libsqlite3-0 libpq5 libicu72; do
  grep -qxF "$library" <<<"$names" || fail "Depends does not name $library"
done
# unixODBC and the drivers are opened only for odbc: databases: recommended and suggested.
for field in "Recommends:libnss-systemd libodbc2" \
  "Suggests:odbc-mariadb odbc-postgresql libsqliteodbc tdsodbc"; do
  declared=$(dpkg-deb -f "$deb" "${field%%:*}" | sed 's/ ([^)]*)//g; s/, */\n/g')
  for name in ${field#*:}; do
    grep -qxF "$name" <<<"$declared" || fail "${field%%:*} does not name $name"
  done
done
# Every dependency can be had from the archive this machine uses.
apt-get install --simulate --no-install-recommends "./$deb" >/dev/null 2>&1 ||
  fail "apt-get cannot resolve the package's dependencies"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelkor-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/root"
installed=$scratch/root/usr/bin/zelkor

echo "== what it installs"
(cd "$scratch/root" && find . -type f -o -type l | sort)
for file in usr/bin/zelkor usr/share/man/man1/zelkor.1.gz etc/default/zelkor \
  usr/share/doc/zelkor/copyright usr/share/doc/zelkor/changelog.gz \
  usr/lib/systemd/system/zelkor.service usr/lib/systemd/system/zelkor.timer; do
  [[ -f $scratch/root/$file ]] || fail "the package lacks /$file"
done
[[ $(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles) == /etc/default/zelkor ]] ||
  fail "/etc/default/zelkor is not a conffile"
readelf -S "$installed" | grep -qE '\.(symtab|debug_info)' && fail "the installed command is not stripped"

echo "== the installed command"
out=$("$installed" --version) || fail "zelkor --version exited $?"
[[ $out == "$version" ]] || fail "zelkor --version printed '$out', not '$version'"

# The man page has a section for each subcommand the command lists, and man can render it.
page=$(gzip -dc "$scratch/root/usr/share/man/man1/zelkor.1.gz")
for command in $("$installed" --help | sed -n '/^[Ss][Uu][Bb][Cc][Oo][Mm][Mm][Aa][Nn][Dd][Ss]:/,$p' |
  sed -n 's/^  \([a-z][a-z0-9-]*\) .*/\1/p'); do
  grep -q "^\.SS \"zelkor $command\"" <<<"$page" || fail "the man page has no section on $command"
done
rendered=$(MANWIDTH=80 man -l "$scratch/root/usr/share/man/man1/zelkor.1.gz" 2>&1) ||
  fail "man cannot render the page: $rendered"
grep -q -- "--source" <<<"$rendered" || fail "the rendered man page lacks the options"

# The service's command line, with the settings file the package ships and the database moved
# to the scratch folder, as systemd would run it (ZELKOR_OPTIONS split at blanks).
unit=$scratch/root/usr/lib/systemd/system/zelkor.service
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[[ $exec_start == /usr/bin/zelkor\ * ]] || fail "ExecStart does not run /usr/bin/zelkor: $exec_start"
grep -qx 'EnvironmentFile=-/etc/default/zelkor' "$unit" || fail "the service does not read /etc/default/zelkor"
run_service() {
  local feed=$1 source=$2
  (
    set -a
    # shellcheck disable=SC1091
    . "$scratch/root/etc/default/zelkor"
    set +a
    ZELKOR_FEED=$feed
    ZELKOR_DB=sqlite:$scratch/$feed.db
    ZELKOR_OPTIONS+=" --source $root/$source"
    command=${exec_start/#\/usr\/bin\/zelkor/$installed}
    command=${command//\$ZELKOR_FEED/$ZELKOR_FEED}
    command=${command//\$ZELKOR_OPTIONS/$ZELKOR_OPTIONS}
    cd "$scratch"
    # shellcheck disable=SC2086
    $command
  )
}
for case in "nok examples/nok-sample.csv 190 38" "dk examples/dk-sample.xml 150 30" \
  "ecb examples/ecb-sample.xml 145 29"; do
  read -r feed source rows currencies <<<"$case"
  if summary=$(run_service "$feed" "$source" 2>&1); then
    echo "$summary"
    grep -q ", $rows rows written, $currencies currencies refreshed," <<<"$summary" ||
      fail "zelkor $feed from $source: expected $rows rows and $currencies currencies"
  else
    fail "zelkor $feed from $source exited $?: $summary"
  fi
done

echo "== the units"
if command -v systemd-analyze >/dev/null; then
  # One expression a line: the timer runs at several times of day.
  while IFS= read -r expression; do
    systemd-analyze calendar "$expression" >/dev/null ||
      fail "the timer's OnCalendar=$expression does not parse"
  done < <(sed -n 's/^OnCalendar=//p' "$scratch/root/usr/lib/systemd/system/zelkor.timer")
  # verify loads the installed units as they are from a root that also has the command where
  # ExecStart says and the units they name (sysinit.target, ...), taken from this machine. It
  # warns of unknown keys and values and still exits 0: any output is a fault.
  cp -a "$scratch/root" "$scratch/verify"
  cp -an /usr/lib/systemd/system/. "$scratch/verify/usr/lib/systemd/system/"
  if ! log=$(systemd-analyze verify --man=no --root="$scratch/verify" \
    zelkor.service zelkor.timer 2>&1) || [[ -n $log ]]; then
    fail "systemd-analyze verify: $log"
  fi
  # The sandbox's rating, from 0 (locked down) to 10: the service needs the network, so
  # PrivateNetwork= and an address allow list stay out, and a few tenths with them.
  security=$(systemd-analyze security --offline=true --root="$scratch/root" zelkor.service 2>&1) ||
    fail "systemd-analyze security: $security"
  exposure=$(sed -n 's/^.*Overall exposure level for zelkor\.service: \([0-9.]*\) .*/\1/p' \
    <<<"$security")
  echo "exposure level of zelkor.service: ${exposure:-none}"
  if [[ -z $exposure ]] || awk -v e="$exposure" 'BEGIN { exit !(e > 2.0) }'; then
    echo "$security"
    fail "zelkor.service's exposure level is '${exposure}', above 2.0"
  fi
else
  fail "systemd-analyze is missing (package systemd)"
fi

if ((failed)); then
  echo "$failed package check(s) failed"
  exit 1
fi
echo "package checks passed"
