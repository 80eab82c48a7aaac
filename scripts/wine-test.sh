#!/usr/bin/env bash
# Builds Zelkor.dll and grix.dll with mingw-w64 (i686: the product; x86_64: the same code for
# 64-bit Windows), checks the product's imports, exports and resources, and proves both builds
# under Wine, each in a fresh prefix: registration, a VBScript host against the loopback fixture
# server (tests/fixture_server_main.cc), a compiled COM client (also from a second apartment),
# a screenshot of the progress window under Xvfb, and a registry left clean by unregistering.
# Every process it starts is stopped at the end.
#
#   scripts/wine-test.sh [--build-only | --prebuilt] [x64] [i686] [msi]     (default: all three)
#
# --build-only builds the DLLs and checks them, and runs no suite; --prebuilt takes the trees as
# an earlier --build-only left them (scripts/test.sh times the parts so).
#
# msi is the installer package's suite, scripts/msi-test.sh, on the i686 product.
#
# x64 runs natively on /usr/lib/wine/wine64. i686 runs 32-bit Wine under QEMU's user-mode
# emulator (scripts/setup-wine32.sh installs both), registered for i386 programs in a binfmt_misc
# instance of a user namespace of its own: the machine's registrations stay as they are.
# KEEP_WINE_TEST=1 keeps the work folders (prefix, logs) for a look afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

failed=0
fail() { echo "FAIL $*"; failed=$((failed + 1)); }
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }

# Runs a program under Wine; its last "done N" line must be "done 0" and its exit code 0.
run_suite() {
  local name=$1
  shift
  local output status=0
  output=$("$@" 2>&1 | tr -d '\r') || status=$?
  sed "s/^/  /" <<<"$output"
  if [ "$status" -ne 0 ] || [ "$(grep '^done ' <<<"$output" | tail -n 1)" != "done 0" ]; then
    fail "$name (exit $status)"
  fi
}

# Seconds since the last lap, for the time each part takes.
lap_start=$SECONDS
lap() {
  echo "($1: $((SECONDS - lap_start)) s)"
  lap_start=$SECONDS
}

# The picture (a 24-bit BMP) shows the whole window at 96 dpi, at least its client area of
# 4545 x 1305 twips (303 x 87 pixels), and the bar drawn to its end: a row of one coloured (not
# grey) pixel across at least 95 % of that width.
check_picture() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
offset, = struct.unpack_from("<I", data, 10)
width, height = struct.unpack_from("<ii", data, 18)
stride = (width * 3 + 3) // 4 * 4
longest = 0
for y in range(abs(height)):
    row = data[offset + y * stride:offset + y * stride + width * 3]
    run, previous = 0, None
    for x in range(width):
        pixel = row[3 * x:3 * x + 3]
        coloured = max(pixel) - min(pixel) > 60
        run = run + 1 if coloured and pixel == previous else int(coloured)
        previous = pixel
        longest = max(longest, run)
print(f"picture {width} x {abs(height)}, bar {longest} pixels")
sys.exit(0 if width >= 303 and abs(height) >= 87 and longest >= 0.95 * 303 else 1)
PY
}

# The suites of one build (x64 or i686) in a fresh prefix of its own.
suites() {
  local arch=$1
  local build
  # (wine, wineserver, tool and work stay global: the session and clean-up functions use them.)
  # (A crash ends the program instead of waiting in the debugger.)
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
  if [ "$arch" = i686 ]; then
    build=build/mingw-i686 wine=/usr/lib/wine/wine
    # (The settings under which 32-bit Wine starts under the emulator.)
    export WINEARCH=win32 WINELOADERNOEXEC=1
  else
    build=build/mingw-x64 wine=/usr/lib/wine/wine64
    export WINEARCH=win64
  fi
  wineserver=/usr/lib/wine/wineserver
  local dlls=$build/src/com tests=$build/tests/com artifacts=$build/artifacts
  mkdir -p "$artifacts"
  work=$(mktemp -d "/tmp/zelkor-wine-$arch.XXXXXX")
  export WINEPREFIX=$work/prefix
  trap cleanup EXIT

  # The host's regional settings are Norwegian, as the texts the suites expect.
  localedef -i nb_NO -f UTF-8 "$work/nb_NO.UTF-8" 2>/dev/null || true
  export LOCPATH="$work"
  export LANG=nb_NO.UTF-8 LC_ALL=nb_NO.UTF-8 2>/dev/null # (bash itself does not see LOCPATH)
  unset DISPLAY

  echo "== $arch: fresh Wine prefix"
  local started=$SECONDS
  lap_start=$SECONDS
  "$wine" wineboot -i >/dev/null 2>&1
  # No display for the suites; under Xvfb later, windows close without the window manager's wait.
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
  lap "$arch prefix"
  tool=$(winpath "$tests/window_tool.exe")
  start_session

  coproc SERVER { exec build/default/tests/zelkor_fixture_server --files tests/com/fixtures \
    --log "$work/requests.log"; }
  server_in=${SERVER[1]}
  local port closed
  read -r port <&"${SERVER[0]}"
  read -r closed <&"${SERVER[0]}"
  local base="http://127.0.0.1:$port"
  echo "fixture server on $base"

  echo "== $arch: register"
  for dll in grix.dll Zelkor.dll; do
    "$wine" regsvr32 /s "$(winpath "$dlls/$dll")" || fail "$arch: regsvr32 $dll"
  done

  lap "$arch register"
  echo "== $arch: VBScript host"
  local host
  host=$(winpath tests/com/zelkor_host.vbs)
  scenario() {
    local name=$1 nok=$2
    echo "-- $name"
    ZELKOR_NOK_URL=$nok run_suite "$arch: $name" "$wine" cscript //nologo "$host" "$name" "$port" \
      "$tool" "$closed"
  }
  scenario locale "$base/nok/series"
  scenario nok_failure "http://127.0.0.1:$closed"
  scenario nok_status "$base/status/404"
  scenario nok_series "$base/nok/series"
  scenario nok_current "$base/nok/series"
  scenario nok_lastfail "$base/nok/series"
  scenario nok_refused "$base/nok/batch"
  scenario nok_cancel "$base/nok/batch"
  scenario nok_escape "$base/nok/series"
  scenario dk "$base/nok/series"
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;msxml3=d" scenario dk_no_msxml "http://127.0.0.1:$closed"

  lap "$arch VBScript host"
  echo "== $arch: COM client"
  run_suite "$arch: com_client" "$wine" "$(winpath "$tests/com_client.exe")" "$base" "$closed" \
    "$(winpath build/mingw-i686/src/com/Zelkor.dll)"

  lap "$arch COM client"
  if command -v xvfb-run >/dev/null; then
    echo "== $arch: screenshot of the progress window (Xvfb)"
    stop_session
    "$wine" reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1
    "$wineserver" -w
    local image="$work/progress-window.bmp"
    # (Each build looks for a free display from a number of its own: the suites may run at once.)
    local display=99
    [ "$arch" = x64 ] || display=199
    ZELKOR_NOK_URL="$base/nok/batch" run_suite "$arch: screenshot" \
      xvfb-run -a -n "$display" -s "-screen 0 1024x768x24" "$wine" cscript //nologo "$host" screenshot "$port" \
      "$tool" "$closed" "$(winpath "$work")\\progress-window.bmp"
    if [ -s "$image" ]; then
      cp "$image" "$artifacts/progress-window.bmp"
      echo "saved $artifacts/progress-window.bmp"
      check_picture "$image" || fail "$arch: the picture of the progress window"
    else
      fail "$arch: no screenshot"
    fi
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    start_session
    lap "$arch screenshot"
  fi

  echo "== $arch: unregister (twice: the second time finds nothing and is no error)"
  for round in 1 2; do
    for dll in Zelkor.dll grix.dll; do
      "$wine" regsvr32 /u /s "$(winpath "$dlls/$dll")" || fail "$arch: regsvr32 /u $dll (round $round)"
    done
  done
  stop_session
  local traces
  traces=$(grep -n -i -E 'E706790B-C718-4913-8CF4-64450AE14C52|751CF150-5EC1-440D-B5A4-EB9741AE9E1A|D76F08BB-61E2-4FDC-BB9A-CE6DE44931A5|F5B49494-3EAF-457D-8591-B37C114E1B3B|24618A6C-B436-4AAB-A2FB-59E4968F8B38|6EB07BC0-BB36-4E20-9CAB-B481D81FA4DC|52371DBC-D608-4695-B662-83FCF166A669|056F25CD-992A-49EA-A8B3-1734D227B806|1A6123D2-AAC1-4BC1-B98E-87ED636A76C0|F8B7FBBE-C5CA-407E-A381-43F730EA4760|ZelkorLib|c_grix|Zelkor\.dll|grix\.dll' \
    "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" || true)
  if [ -n "$traces" ]; then
    fail "$arch: the registry still holds:"
    echo "$traces"
  else
    echo "ok the registry holds nothing of either DLL"
  fi

  lap "$arch unregister"
  # The server writes its log as it stops. The Norwegian request asks for the last three years
  # up to today.
  stop_server
  local today start
  today=$(date +%F)
  start="$(($(date +%Y) - 3))-$(date +%m-%d)"
  grep -qxF "GET /nok/series/api/data/EXR/B..NOK.SP?startPeriod=$start&endPeriod=$today&format=csv&locale=no" \
    "$work/requests.log" || fail "$arch: the Norwegian request for $start to $today"
  echo "$arch suites took $((SECONDS - started)) s"
}

# One session (desktop, services) for all the suites' processes: started once with the settings
# above instead of again for each process, which is slower and can lose the race for the desktop.
idle_pid=
start_session() {
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w
  "$wine" "$tool" idle >/dev/null 2>&1 &
  idle_pid=$!
}
stop_session() {
  kill "$idle_pid" 2>/dev/null || true
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w
}
server_in=
stop_server() {
  if [ -n "$server_in" ]; then
    exec {server_in}>&-
    server_in=
    wait "$SERVER_PID" 2>/dev/null || true
  fi
}
cleanup() {
  stop_server
  [ -n "$idle_pid" ] && kill "$idle_pid" 2>/dev/null || true
  "$wineserver" -k 2>/dev/null || true
  if [ "${KEEP_WINE_TEST:-}" = 1 ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}

# (Sourced by scripts/msi-test.sh for the helpers above.)
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

# One build's suites, in a process of its own. For i686 (inside the user namespace) the emulator
# first takes i386 programs.
if [ "${1:-}" = --suites ]; then
  if [ -n "${3:-}" ]; then
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    # i386 ELF executables and shared objects (type 2 or 3, machine 3); P: argv[0] kept, O: the
    # emulator opens the program, C: credentials from the program, F: the emulator opened now.
    magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":qemu-i386:M::$magic:$mask:$3:POCF" >/proc/sys/fs/binfmt_misc/register
  fi
  [ "$2" != msi ] || exec scripts/msi-test.sh --wine
  suites "$2"
  if [ "$failed" -ne 0 ]; then
    echo "== Wine suites ($2): $failed failed"
    exit 1
  fi
  echo "== Wine suites ($2) passed"
  exit 0
fi

# The DLLs of both builds, the suites' programs and the fixture server; then the product's
# imports, exports and resources.
build_and_check_dlls() {
  echo "== Windows DLLs (mingw-w64) and the fixture server"
  for preset in mingw-i686 mingw-x64; do
    cmake --preset "$preset" -DZELKOR_BUILD_TESTS=ON -DZELKOR_PRODUCT_VERSION= >/dev/null
    cmake --build "build/$preset" -j "$jobs" --target zelkor_com grix_com com_client window_tool
  done
  [ -f build/default/build.ninja ] || cmake --preset default >/dev/null
  cmake --build build/default -j "$jobs" --target zelkor_fixture_server

  product=build/mingw-i686/src/com
  echo "== imports and exports of the 32-bit DLLs"
  system_dlls='^(ADVAPI32|COMCTL32|GDI32|KERNEL32|msvcrt|ole32|OLEAUT32|USER32)\.dll$'
  for dll in Zelkor.dll grix.dll; do
    dump=$(i686-w64-mingw32-objdump -p "$product/$dll")
    imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump")
    while read -r import; do
      grep -qiE "$system_dlls" <<<"$import" || fail "$dll imports $import"
    done <<<"$imports"
    exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^[ \t]*\[/ {print $NF; next} on {on=0}' <<<"$dump" | sort | tr '\n' ' ')
    [ "$exports" = "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ] ||
      fail "$dll exports: $exports"
    echo "$dll imports: $(tr '\n' ' ' <<<"$imports")"
    echo "$dll exports: $exports"
  done

  echo "== resources of the 32-bit DLLs"
  # name:internal name:product: the type library as resource 1 and the self-registering version,
  # the project's.
  version=$(sed -n 's/^project(zelkor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  for entry in Zelkor.dll:Zelkor:ZelkorLib grix.dll:grix:GRIXLib; do
    IFS=: read -r dll internal product_name <<<"$entry"
    resources=$(i686-w64-mingw32-windres -i "$product/$dll" -O rc)
    for line in '1 "TYPELIB"' "FILEVERSION ${version//./, }, 0" "PRODUCTVERSION ${version//./, }, 0" \
      "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
      "VALUE \"InternalName\", \"$internal\"" "VALUE \"OriginalFilename\", \"$dll\"" \
      "VALUE \"ProductName\", \"$product_name\"" 'VALUE "OLESelfRegister", ""'; do
      grep -qF "$line" <<<"$resources" || fail "$dll resources lack: $line"
    done
    echo "$dll resources checked"
  done
}

build_dlls=1
arches=()
case ${1:-} in
  --build-only) build_dlls=1 ;;
  --prebuilt) build_dlls=0 arches=("${@:2}") ;;
  *) arches=("$@") ;;
esac
[ ${#arches[@]} -ne 0 ] || [ "${1:-}" = --build-only ] || arches=(x64 i686 msi)

((build_dlls == 0)) || build_and_check_dlls

for arch in "${arches[@]}"; do
  started=$SECONDS
  case $arch in
    x64) "$0" --suites x64 || failed=$((failed + 1)) ;;
    i686)
      qemu=$("$root/scripts/setup-wine32.sh" | tail -n 1)
      unshare --user --map-root-user --mount -- "$0" --suites i686 "$qemu" || failed=$((failed + 1))
      ;;
    msi)
      qemu=$("$root/scripts/setup-wine32.sh" | tail -n 1)
      "$root/scripts/msi-test.sh" "$qemu" || failed=$((failed + 1))
      ;;
    *) fail "unknown build $arch (x64 or i686)" ;;
  esac
  echo "== $arch: $((SECONDS - started)) s"
done

if [ "$failed" -ne 0 ]; then
  echo "== Wine suites: $failed failed"
  exit 1
fi
echo "== Wine suites passed"
