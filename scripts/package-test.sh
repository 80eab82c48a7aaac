#!/usr/bin/env bash
# Builds the Debian package of the command, unpacks it into a scratch root and runs what it
# installed: `zelkor --version`, the service's own command line against the shipped samples,
# with the settings file it ships, and checks the man page, the units and the declared
# dependencies.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

failed=0
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

echo "== Debian package"
cmake --preset package >/dev/null
cmake --build --preset package -j "$(nproc)"
rm -f build/package/zelkor_*.deb
cpack --preset package >/dev/null
deb=$(ls build/package/zelkor_*.deb)
echo "$deb"

version=$(sed -n 's/^project(zelkor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(sed 's/ ([^)]*)//g; s/, */\n/g' <<<"$depends")
for library in libc6 libstdc++6 libcurl4 libxml2 libsqlite3-0 libpq5 libicu72; do
  grep -qxF "$library" <<<"$names" || fail "Depends does not name $library"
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
for case in "nok examples/nok-sample.csv 190 38" "dk examples/dk-sample.xml 150 30"; do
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
  systemd-analyze calendar "$(sed -n 's/^OnCalendar=//p' "$scratch/root/usr/lib/systemd/system/zelkor.timer")" >/dev/null ||
    fail "the timer's OnCalendar does not parse"
  # verify wants the command where the unit says it is: point the service at the unpacked one.
  mkdir "$scratch/units"
  sed "s|^ExecStart=/usr/bin/zelkor |ExecStart=$installed |" "$unit" >"$scratch/units/zelkor.service"
  cp "$scratch/root/usr/lib/systemd/system/zelkor.timer" "$scratch/units/"
  # It warns of unknown keys and still exits 0: any output is a fault.
  if ! log=$(systemd-analyze verify --man=no "$scratch/units/zelkor.timer" \
    "$scratch/units/zelkor.service" 2>&1) || [[ -n $log ]]; then
    fail "systemd-analyze verify: $log"
  fi
else
  fail "systemd-analyze is missing (package systemd)"
fi

if ((failed)); then
  echo "$failed package check(s) failed"
  exit 1
fi
echo "package checks passed"
