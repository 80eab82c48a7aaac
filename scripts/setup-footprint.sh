#!/usr/bin/env bash
# What installing PACKAGE... costs on a fresh, minimal Debian 12 (the required packages and apt,
# as in a container image), whatever this machine already has: the number of packages apt
# would add, their download size and their installed size. Reads only the local package lists.
#
#   scripts/setup-footprint.sh $(scripts/setup.sh --list run)
set -euo pipefail
(($#)) || { echo "usage: $0 PACKAGE..." >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
: >"$scratch/status"
simulate() {
  apt-get install --simulate --no-install-recommends -o Dir::State::status="$scratch/status" \
    -o Debug::NoLocking=1 "$@" 2>/dev/null | sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*/\1=\2/p' | sort
}
# The base: what the required packages and apt pull in on their own.
mapfile -t required < <(dpkg-query -W -f='${Package} ${Priority}\n' | awk '$2 == "required" {print $1}')
simulate "${required[@]}" apt >"$scratch/base"
simulate "${required[@]}" apt "$@" >"$scratch/with"
mapfile -t added < <(comm -13 "$scratch/base" "$scratch/with")

((${#added[@]})) || { echo "0 packages"; exit 0; }
apt-cache show --no-all-versions "${added[@]}" | awk -v n="${#added[@]}" '
  /^Size:/ {d += $2} /^Installed-Size:/ {i += $2}
  END {printf "%d packages, %.1f MB to download, %.1f MB installed\n", n, d / 1e6, i * 1024 / 1e6}'
