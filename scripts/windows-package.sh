#!/usr/bin/env bash
# Builds the Windows product, Zelkor.dll and grix.dll for 32-bit Windows (the mingw-i686 preset,
# release), and from them the per-machine installer package
#
#   build/windows-package/Zelkor-X.Y.Z.msi
#
#   scripts/windows-package.sh [--version X.Y.Z]
#
# X.Y.Z is the project's version (CMakeLists.txt) unless --version gives another, for a test of
# an upgrade; the DLLs' version resources carry the same. The package (packaging/windows/
# zelkor.wxs, built with wixl) registers the DLLs from its own registry table, which
# packaging/windows/wix_registry.cc writes from the table the DLLs' registration reads.
#
# Signing (Authenticode, SHA-256, osslsigncode): when ZELKOR_SIGN_PKCS12 names a PKCS#12 file
# and ZELKOR_SIGN_PASSWORD_FILE a file holding its password, both DLLs are signed before they
# are packed, and then the package; ZELKOR_SIGN_TIMESTAMP_URL, when set, names an RFC 3161
# timestamp server. The password is read from its file by osslsigncode alone. Without them the
# package is unsigned, and the script says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

version=
while (($#)); do
  case $1 in
    --version)
      version=${2:-}
      shift 2 || { echo "usage: $0 [--version X.Y.Z]" >&2; exit 2; }
      ;;
    *)
      echo "usage: $0 [--version X.Y.Z]" >&2
      exit 2
      ;;
  esac
done
project_version=$(sed -n 's/^project(zelkor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
override=$version
[ -n "$version" ] || version=$project_version
# The installer compares three fields: major and minor up to 255, build up to 65535.
if ! [[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] || ((BASH_REMATCH[1] > 255)) ||
  ((BASH_REMATCH[2] > 255)) || ((BASH_REMATCH[3] > 65535)); then
  echo "the version must be X.Y.Z (X and Y at most 255, Z at most 65535), not '$version'" >&2
  exit 2
fi

signing=0
if [ -n "${ZELKOR_SIGN_PKCS12:-}" ] || [ -n "${ZELKOR_SIGN_PASSWORD_FILE:-}" ]; then
  for file in "${ZELKOR_SIGN_PKCS12:-}" "${ZELKOR_SIGN_PASSWORD_FILE:-}"; do
    if [ ! -r "$file" ]; then
      echo "signing needs ZELKOR_SIGN_PKCS12 and ZELKOR_SIGN_PASSWORD_FILE, both readable files" >&2
      exit 2
    fi
  done
  command -v osslsigncode >/dev/null || { echo "signing needs osslsigncode" >&2; exit 2; }
  signing=1
fi

out=build/windows-package
mkdir -p "$out"

echo "== Zelkor.dll and grix.dll $version (mingw-i686, release)"
# The tree's own DLLs for the project's version (those the Wine suites run); for another, copies
# linked from the same objects with that version's resources (src/com: *_com_packaged), so that
# the tree is compiled as it was. (An existing tree keeps its other settings, such as the Wine
# suites' programs; ZELKOR_PRODUCT_VERSION is emptied so that its DLLs carry the project's.)
if [ -f build/mingw-i686/build.ninja ]; then
  cmake build/mingw-i686 -DZELKOR_PRODUCT_VERSION= >/dev/null
else
  cmake --preset mingw-i686 >/dev/null
fi
dlls=build/mingw-i686/src/com
if [ -z "$override" ]; then
  cmake --build build/mingw-i686 -j "$(nproc)" --target zelkor_com grix_com
else
  dlls=$dlls/package
  mkdir -p "$dlls"
  echo "$version" >"$dlls/version"
  cmake --build build/mingw-i686 -j "$(nproc)" --target zelkor_com_packaged grix_com_packaged
fi

# The registry tables, written by a tool of this machine from the DLLs' own table.
tool=$out/wix_registry
tool_sources=(packaging/windows/wix_registry.cc src/com/registry_entries.cc src/cli/html_text.cc
  src/core/base/text.cc)
if [ ! -x "$tool" ] || [ -n "$(find "${tool_sources[@]}" src/com/registry_entries.h src/cli/html_text.h \
  src/core/base/text.h -newer "$tool")" ]; then
  "${CXX:-c++}" -std=c++20 -O1 -Wall -Wextra -Werror -I src "${tool_sources[@]}" -o "$tool"
fi

stage=$(mktemp -d "$out/stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp "$dlls/Zelkor.dll" "$dlls/grix.dll" "$stage/"
"$tool" Zelkor.dll ZelkorDll INSTALLFOLDER >"$stage/zelkor-registry.wxi"
"$tool" grix.dll GrixDll INSTALLFOLDER >"$stage/grix-registry.wxi"

# Signs $1 in place; the rest are osslsigncode's options for its kind of file.
sign() {
  local file=$1
  shift
  local timestamp=()
  [ -z "${ZELKOR_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$ZELKOR_SIGN_TIMESTAMP_URL")
  osslsigncode sign -pkcs12 "$ZELKOR_SIGN_PKCS12" -readpass "$ZELKOR_SIGN_PASSWORD_FILE" \
    -h sha256 -n Zelkor "${timestamp[@]}" "$@" -in "$file" -out "$file.signed" >/dev/null
  mv "$file.signed" "$file"
  echo "signed $(basename "$file")"
}
if ((signing)); then
  sign "$stage/Zelkor.dll"
  sign "$stage/grix.dll"
fi

# Every version is a product of its own: its ProductCode is a name-based UUID (version 5) of the
# version within the stable UpgradeCode, so a rebuild of one version keeps its code.
upgrade_code=$(sed -n 's/.*UpgradeCode="\([0-9A-F-]*\)".*/\1/p' packaging/windows/zelkor.wxs)
product_code=$(/usr/bin/python3 -c 'import sys, uuid
print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), "Zelkor " + sys.argv[2])).upper())' \
  "$upgrade_code" "$version")

msi=$out/Zelkor-$version.msi
rm -f "$msi"
# wixl's complaints about the source (an element or attribute it does not take) are only
# warnings on stderr: any is an error here.
if ! wixl -a x86 -I "$stage" -D Version="$version" -D ProductCode="$product_code" \
  -D Dlls="$stage" -o "$stage/Zelkor.msi" packaging/windows/zelkor.wxs 2>"$stage/wixl.log" ||
  [ -s "$stage/wixl.log" ]; then
  cat "$stage/wixl.log" >&2
  echo "wixl failed" >&2
  exit 1
fi
if ((signing)); then
  sign "$stage/Zelkor.msi" -add-msi-dse
fi
mv "$stage/Zelkor.msi" "$msi"
echo "$msi: $(stat -c %s "$msi") bytes, ProductCode {$product_code}"
((signing)) || echo "unsigned: set ZELKOR_SIGN_PKCS12 and ZELKOR_SIGN_PASSWORD_FILE to sign"
