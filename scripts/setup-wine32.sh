#!/usr/bin/env bash
# Installs what running the 32-bit DLLs under Wine needs on Debian 12 (amd64), where the kernel
# runs no 32-bit programs: 32-bit Wine (wine32:i386) and QEMU's user-mode i386 emulator.
#
# Debian 12's own qemu-user (7.2) loops for ever in Wine's address-space reservation, so the
# emulator is the one from bookworm-backports. Only its qemu-i386 binary is taken, with an apt
# configuration of this script's own: the system's apt sources stay as they are, and nothing is
# registered with binfmt_misc here (scripts/wine-test.sh does that in a private namespace).
#
# Prints the emulator's path as its last line. Does nothing that is done already.
set -euo pipefail

qemu_dir=/usr/local/lib/zelkor-wine32
qemu=$qemu_dir/qemu-i386
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update
  # Brings the amd64 libraries it shares with the i386 ones to the same versions; wine64 stays.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends wine32:i386
fi

# An emulator of QEMU 8 or newer: older ones cannot reserve Wine's address space.
qemu_major() { "$1" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\).*/\1/p'; }
major=$([ -x "$qemu" ] && qemu_major "$qemu" || true)
if [ -z "$major" ] || [ "$major" -lt 8 ]; then
  apt_dir=$(mktemp -d "${TMPDIR:-/tmp}/zelkor-apt.XXXXXX")
  trap 'rm -rf "$apt_dir"' EXIT
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-backports main" \
    >"$apt_dir/sources.list"
  private=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Architecture=amd64" -o "APT::Architectures=amd64" -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=root")
  apt-get "${private[@]}" update >/dev/null
  version=$(apt-cache "${private[@]}" policy qemu-user | sed -n 's/^ *Candidate: //p')
  (cd "$apt_dir" && apt-get "${private[@]}" download "qemu-user=$version" >/dev/null)
  $SUDO mkdir -p "$qemu_dir"
  dpkg-deb --fsys-tarfile "$apt_dir"/qemu-user_*.deb | tar -xO ./usr/bin/qemu-i386 >"$apt_dir/qemu-i386"
  $SUDO install -m 755 "$apt_dir/qemu-i386" "$qemu"
fi
"$qemu" --version | head -n 1 >&2
echo "$qemu"
