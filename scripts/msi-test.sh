#!/usr/bin/env bash
# The Windows installer package (scripts/windows-package.sh) as an administrator deploys it:
#
# - two versions are built: the older (0.1.0) signed with a certificate of a throw-away CA made
#   here, which osslsigncode verifies for both DLLs as the package holds them and for the
#   package itself (the password shows nowhere in the output); the newer (the project's)
#   unsigned, as the script says;
# - each package is 32-bit and per machine, registers nothing by running code (no SelfReg, no
#   custom action), and its DLLs carry its version;
# - under 32-bit Wine, in a fresh prefix: the older installs (msiexec /i /qn) as one product
#   with its publisher and version, a script host creates every class and runs one download
#   against the loopback fixture server, and the registry holds, key by key, what regsvr32
#   writes for the same DLLs at the same place in a second fresh prefix; the newer installs
#   over it (one product, the classes still work, the same keys) and the older is then
#   refused; msiexec /x leaves no key, file or entry behind.
#
#   scripts/msi-test.sh QEMU      (scripts/wine-test.sh msi runs it; QEMU is the i386 emulator)
#
# The Wine part runs in the user namespace that scripts/wine-test.sh sets up for the i686 suites
# (where the emulator takes i386 programs), with that script's helpers. KEEP_WINE_TEST=1 keeps
# its work folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
packages=build/windows-package
older=0.1.0
newer=$(sed -n 's/^project(zelkor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# A property of an installer package's Property table.
msi_property() { msiinfo export "$1" Property | tr -d '\r' | sed -n "s/^$2\t//p"; }

# The packages: built, signed, and what they hold.
packages_part() {
  local qemu=$1 failed=0
  fail() { echo "FAIL $*"; failed=$((failed + 1)); }
  if [ "$(printf '%s\n' "$older" "$newer" | sort -V | tail -n 1)" != "$newer" ] ||
    [ "$older" = "$newer" ]; then
    echo "FAIL the project's version ($newer) must be above the test's older one ($older)"
    exit 1
  fi
  local work
  work=$(mktemp -d /tmp/zelkor-msi.XXXXXX)
  # shellcheck disable=SC2064 # (the folder is known now)
  trap "rm -rf '$work'" EXIT

  echo "== a throw-away CA and a code-signing certificate"
  local password
  password=$(openssl rand -hex 16)
  (
    cd "$work"
    umask 077
    echo "$password" >password
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
      -subj "/CN=Zelkor test CA" -addext basicConstraints=critical,CA:TRUE \
      -addext keyUsage=critical,keyCertSign 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
      -subj "/CN=Zelkor test signer" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
      >signer.ext
    openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
      -extfile signer.ext -out signer.pem 2>/dev/null
    openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.p12 \
      -passout file:password
  )

  echo "== package $older, signed"
  local status=0
  ZELKOR_SIGN_PKCS12=$work/signer.p12 ZELKOR_SIGN_PASSWORD_FILE=$work/password \
    scripts/windows-package.sh --version "$older" >"$work/older.log" 2>&1 || status=$?
  sed 's/^/  /' "$work/older.log" | grep -v '^  \[' || true
  [ "$status" -eq 0 ] || fail "windows-package.sh --version $older, signed (exit $status)"
  ! grep -qF "$password" "$work/older.log" || fail "the password is in the output"
  grep -qxF "signed Zelkor.msi" "$work/older.log" || fail "the package $older is not signed"

  echo "== package $newer, unsigned"
  status=0
  scripts/windows-package.sh >"$work/newer.log" 2>&1 || status=$?
  sed 's/^/  /' "$work/newer.log" | grep -v '^  \[' || true
  [ "$status" -eq 0 ] || fail "windows-package.sh (exit $status)"
  grep -q '^unsigned' "$work/newer.log" || fail "the unsigned build does not say so"

  local version msi dll
  for version in "$older" "$newer"; do
    echo "== what Zelkor-$version.msi holds"
    msi=$packages/Zelkor-$version.msi
    msiinfo suminfo "$msi" | grep -qx 'Template: Intel;1033' || fail "$version: not a 32-bit package"
    [ "$(msi_property "$msi" ALLUSERS)" = 1 ] || fail "$version: not per machine"
    [ "$(msi_property "$msi" ProductVersion)" = "$version" ] || fail "$version: ProductVersion"
    [ "$(msi_property "$msi" Manufacturer)" = Zelkor ] || fail "$version: Manufacturer"
    ! msiinfo tables "$msi" | grep -qx SelfReg || fail "$version: a SelfReg table"
    [ "$(msiinfo export "$msi" CustomAction | wc -l)" -eq 3 ] || fail "$version: custom actions"
    mkdir -p "$work/$version"
    msiextract -C "$work/$version" "$msi" >/dev/null
    for dll in Zelkor.dll grix.dll; do
      # (msiextract writes the Directory table's path below the folder.)
      local file
      file=$(find "$work/$version" -name "$dll")
      i686-w64-mingw32-windres -i "$file" -O rc |
        grep -qF "VALUE \"FileVersion\", \"$version\"" || fail "$version: $dll's version"
      if [ "$version" = "$older" ]; then
        osslsigncode verify -CAfile "$work/ca.pem" -in "$file" >"$work/verify.log" 2>&1 ||
          { cat "$work/verify.log"; fail "$version: $dll's signature"; }
      elif osslsigncode verify -CAfile "$work/ca.pem" -in "$file" >/dev/null 2>&1; then
        fail "$version: an unsigned $dll verifies"
      fi
    done
    echo "$msi: $(stat -c %s "$msi") bytes"
  done
  osslsigncode verify -CAfile "$work/ca.pem" -in "$packages/Zelkor-$older.msi" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; fail "$older: the package's signature"; }
  echo "signatures checked against the test's CA"

  local started=$SECONDS
  unshare --user --map-root-user --mount -- scripts/wine-test.sh --suites msi "$qemu" ||
    failed=$((failed + 1))
  echo "(msi Wine part: $((SECONDS - started)) s)"
  if [ "$failed" -ne 0 ]; then
    echo "== installer package: $failed failed"
    exit 1
  fi
  echo "== installer package passed"
}

if [ "${1:-}" != --wine ]; then
  packages_part "${1:?usage: $0 QEMU}"
  exit 0
fi

# ---- The Wine part, in the namespace: wine-test.sh's helpers (fail, winpath, run_suite, lap,
# the session and clean-up functions) and its settings for 32-bit Wine.
# shellcheck source=scripts/wine-test.sh
source scripts/wine-test.sh
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
export WINEARCH=win32 WINELOADERNOEXEC=1
wine=/usr/lib/wine/wine wineserver=/usr/lib/wine/wineserver
work=$(mktemp -d /tmp/zelkor-wine-msi.XXXXXX)
export WINEPREFIX=$work/prefix
trap cleanup EXIT
localedef -i nb_NO -f UTF-8 "$work/nb_NO.UTF-8" 2>/dev/null || true
export LOCPATH="$work" LANG=nb_NO.UTF-8 LC_ALL=nb_NO.UTF-8 2>/dev/null
unset DISPLAY
tool=$(winpath build/mingw-i686/tests/com/window_tool.exe)
folder="$WINEPREFIX/drive_c/Program Files/Zelkor"
older_msi=$packages/Zelkor-$older.msi newer_msi=$packages/Zelkor-$newer.msi
"$packages/wix_registry" --keys >"$work/keys"

# HKEY_CLASSES_ROOT as the prefix's system.reg holds it (once wineserver has written it): each
# key with its values, without the times of writing, and without Windows Installer's records of
# its products (Installer\...). Both prefixes begin as copies of one, so every key either
# writes shows.
classes_registry() {
  /usr/bin/python3 - "$WINEPREFIX/system.reg" <<'PY'
import re, sys
classes, installer = r"software\\classes\\", r"software\\classes\\installer\\"
section = False
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    line = line.rstrip("\n")
    header = re.match(r"^(\[.*\])( \d+)?$", line)
    if header:
        key = header.group(1)[1:-1].lower()
        section = key.startswith(classes) and not key.startswith(installer)
        if section:
            print(header.group(1))
    elif section and line and not line.startswith("#time="):
        print(line)
PY
}

# Checks that HKEY_CLASSES_ROOT holds every key the DLLs own, and the same keys and values as
# after regsvr32 in the second prefix; $1 names the state for the messages.
compare_registry() {
  local name=$1
  classes_registry >"$work/$name.reg"
  local key missing=0
  while read -r key; do
    grep -qiF "[Software\\\\Classes\\\\${key//\\/\\\\}" "$work/$name.reg" || missing=1
  done <"$work/keys"
  [ "$missing" -eq 0 ] || fail "$name: owned keys missing"
  if diff -u "$work/regsvr32.reg" "$work/$name.reg"; then
    echo "ok $name: HKEY_CLASSES_ROOT ($(grep -c '^\[' "$work/$name.reg") keys) is what regsvr32 makes it"
  else
    fail "$name: HKEY_CLASSES_ROOT differs from regsvr32's"
  fi
}

# The products Wine's Programs and Features lists as Zelkor.
products() { "$wine" uninstaller --list 2>/dev/null | tr -d '\r' | grep '|||Zelkor$' || true; }
check_product() {
  local msi=$1 listed
  listed=$(products)
  [ "$listed" = "$(msi_property "$msi" ProductCode)|||Zelkor" ] ||
    fail "$(basename "$msi"): the products listed are [$listed]"
}

msiexec() {
  local status=0
  "$wine" msiexec "$@" /qn || status=$?
  echo "msiexec $* /qn: exit $status"
  return "$status"
}

scripts_run() {
  run_suite "msi: $1: classes" "$wine" cscript //nologo "$(winpath tests/com/installed_classes.vbs)"
  ZELKOR_NOK_URL=$base/nok/series run_suite "msi: $1: download" "$wine" cscript //nologo \
    "$(winpath tests/com/zelkor_host.vbs)" nok_series "$port" "$tool" "$closed"
}

echo "== msi: fresh Wine prefixes"
lap_start=$SECONDS
started=$SECONDS
"$wine" wineboot -i >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
# The script host and VBScript's regular expressions register their own type libraries when
# first used: here, before the copy, so that both prefixes hold them.
printf 'Dim re\r\nSet re = New RegExp\r\nre.Pattern = "x"\r\n' >"$work/first-use.vbs"
"$wine" cscript //nologo "$(winpath "$work/first-use.vbs")" >/dev/null 2>&1
"$wineserver" -w
# The second, for regsvr32: a copy of the first as it is now.
cp -a "$WINEPREFIX" "$work/regsvr32-prefix"
lap "msi prefixes"

echo "== msi: regsvr32 in the second prefix, the DLLs of $older at the package's place"
export WINEPREFIX=$work/regsvr32-prefix
mkdir -p "$work/extracted" "$WINEPREFIX/drive_c/Program Files/Zelkor"
msiextract -C "$work/extracted" "$older_msi" >/dev/null
find "$work/extracted" -name '*.dll' -exec cp {} "$WINEPREFIX/drive_c/Program Files/Zelkor/" \;
for dll in grix.dll Zelkor.dll; do
  "$wine" regsvr32 /s "C:\\Program Files\\Zelkor\\$dll" || fail "msi: regsvr32 $dll"
done
"$wineserver" -w
classes_registry >"$work/regsvr32.reg"
export WINEPREFIX=$work/prefix
lap "msi regsvr32"

start_session
coproc SERVER { exec build/default/tests/zelkor_fixture_server --files tests/com/fixtures \
  --log "$work/requests.log"; }
server_in=${SERVER[1]}
read -r port <&"${SERVER[0]}"
read -r closed <&"${SERVER[0]}"
base="http://127.0.0.1:$port"

echo "== msi: install $older"
msiexec /i "$(winpath "$older_msi")" || fail "msi: install $older"
check_product "$older_msi"
scripts_run "$older"
stop_session
compare_registry "installed $older"
# Programs and Features: the product's publisher and version.
header="[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\$(msi_property "$older_msi" ProductCode)]"
entry=$(HEADER=$header awk 'index($0, ENVIRON["HEADER"]) == 1 {on = 1; next} on && /^$/ {exit} on' \
  "$WINEPREFIX/system.reg")
grep -qxF '"Publisher"="Zelkor"' <<<"$entry" || fail "msi: no publisher in Programs and Features"
grep -qxF "\"DisplayVersion\"=\"$older\"" <<<"$entry" || fail "msi: no version in Programs and Features"
start_session
lap "msi install $older"

echo "== msi: install $newer over it, then $older again (refused)"
msiexec /i "$(winpath "$newer_msi")" || fail "msi: install $newer"
check_product "$newer_msi"
scripts_run "$newer"
! msiexec /i "$(winpath "$older_msi")" || fail "msi: $older installed over $newer"
check_product "$newer_msi"
stop_session
compare_registry "upgraded to $newer"
start_session
lap "msi upgrade"

echo "== msi: uninstall"
msiexec /x "$(winpath "$newer_msi")" || fail "msi: uninstall"
[ -z "$(products)" ] || fail "msi: a product is still listed: $(products)"
stop_session
left=$(find "$WINEPREFIX/drive_c" \( -iname '*zelkor*' -o -iname 'grix*' \) -print)
# (The installer caches a package under its own name while the product is installed.)
left+=$(find "$WINEPREFIX/drive_c/windows/Installer" -name '*.msi' -print)
[ -z "$left" ] || fail "msi: files left: $left"
# The owned keys, the products' and the upgrade code's entries (also as the installer packs
# GUIDs into its keys) and any text naming the DLLs; GUIDs compared without their hyphens.
codes=$( (
  grep -o '{[0-9A-F-]*}' "$work/keys"
  msi_property "$older_msi" ProductCode
  msi_property "$newer_msi" ProductCode
  msi_property "$newer_msi" UpgradeCode
) | /usr/bin/python3 -c '
import sys
for line in sys.stdin:
    g = line.strip().strip("{}").replace("-", "")
    print(g)
    # Packed: the first three fields reversed, then each byte with its two digits swapped.
    print(g[7::-1] + g[11:7:-1] + g[15:11:-1] + "".join(g[i + 1] + g[i] for i in range(16, 32, 2)))')
pattern="$(paste -sd '|' <<<"$codes")|zelkor|grix"
traces=$(tr -d '-' <"$WINEPREFIX/system.reg" | grep -n -i -E "$pattern" || true)
traces+=$(grep -n -i -E 'zelkor|grix' "$WINEPREFIX/user.reg" || true)
if [ -n "$traces" ]; then
  fail "msi: the registry still holds:"
  echo "$traces"
else
  echo "ok msi: nothing of the package is left"
fi
lap "msi uninstall"
stop_server
echo "msi suites took $((SECONDS - started)) s"
if [ "$failed" -ne 0 ]; then
  echo "== msi Wine part: $failed failed"
  exit 1
fi
echo "== msi Wine part passed"
