#!/usr/bin/env bash
# Builds Zelkor.dll and grix.dll with mingw-w64 (i686: the product; x86_64: what wine64 runs),
# checks the product's imports and exports, and proves the x86_64 DLLs under Wine in a fresh
# prefix: registration, a VBScript host against a loopback fixture server, a compiled COM
# client, a screenshot of the progress window under Xvfb, and a registry left clean by
# unregistering. Every process it starts is stopped at the end.
#
# KEEP_WINE_TEST=1 keeps the work folder (prefix, logs) for a look afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
jobs=$(nproc)

echo "== Windows DLLs (mingw-w64)"
cmake --preset mingw-i686 >/dev/null
cmake --build build/mingw-i686 -j "$jobs" --target zelkor_com grix_com
cmake --preset mingw-x64 -DZELKOR_BUILD_TESTS=ON >/dev/null
cmake --build build/mingw-x64 -j "$jobs" --target zelkor_com grix_com com_client window_tool

product=build/mingw-i686/src/com
x64=build/mingw-x64/src/com
tests=build/mingw-x64/tests/com
artifacts=build/mingw-x64/artifacts
mkdir -p "$artifacts"

failed=0
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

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
# name:internal name:product: the type library as resource 1 and the self-registering version.
for entry in Zelkor.dll:Zelkor:ZelkorLib grix.dll:grix:GRIXLib; do
  IFS=: read -r dll internal product_name <<<"$entry"
  resources=$(i686-w64-mingw32-windres -i "$product/$dll" -O rc)
  for line in '1 "TYPELIB"' 'FILEVERSION 1, 0, 0, 0' 'PRODUCTVERSION 1, 0, 0, 0' \
    'VALUE "FileVersion", "1.00"' 'VALUE "ProductVersion", "1.00"' \
    "VALUE \"InternalName\", \"$internal\"" "VALUE \"OriginalFilename\", \"$dll\"" \
    "VALUE \"ProductName\", \"$product_name\"" 'VALUE "OLESelfRegister", ""'; do
    grep -qF "$line" <<<"$resources" || fail "$dll resources lack: $line"
  done
  echo "$dll resources checked"
done

work=$(mktemp -d /tmp/zelkor-wine.XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "${idle_pid:-}" ] && kill "$idle_pid" 2>/dev/null || true
  WINEPREFIX="$work/prefix" "$wineserver" -k 2>/dev/null || true
  if [ "${KEEP_WINE_TEST:-}" = 1 ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The host's regional settings are Norwegian, as the texts the suites expect.
localedef -i nb_NO -f UTF-8 "$work/nb_NO.UTF-8" 2>/dev/null || true
export LOCPATH="$work"
export LANG=nb_NO.UTF-8 LC_ALL=nb_NO.UTF-8 2>/dev/null  # (bash itself does not see LOCPATH)
unset DISPLAY

echo "== fresh Wine prefix"
"$wine" wineboot -i >/dev/null 2>&1
# No display for the suites; under Xvfb later, windows close without the window manager's wait.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
tool=$(winpath "$tests/window_tool.exe")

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
start_session

python3 tests/com/fixture_server.py "$work/port" "$work/requests.log" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
closed=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port"
echo "fixture server on $base"

echo "== register"
for dll in grix.dll Zelkor.dll; do
  "$wine" regsvr32 /s "$(winpath "$x64/$dll")" || fail "regsvr32 $dll"
done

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

echo "== VBScript host"
host=$(winpath tests/com/zelkor_host.vbs)
scenario() {
  local name=$1 nok=$2
  echo "-- $name"
  ZELKOR_NOK_URL=$nok run_suite "$name" "$wine" cscript //nologo "$host" "$name" "$port" "$tool" "$closed"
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

# The Norwegian request asks for the last three years up to today.
today=$(date +%F)
start="$(($(date +%Y) - 3))-$(date +%m-%d)"
grep -q "GET /nok/series/api/data/EXR/B..NOK.SP?startPeriod=$start&endPeriod=$today&format=csv&locale=no " \
  "$work/requests.log" || fail "the Norwegian request for $start to $today"

echo "== COM client"
run_suite com_client "$wine" "$(winpath "$tests/com_client.exe")" "$base" "$closed" \
  "$(winpath "$product/Zelkor.dll")"

if command -v xvfb-run >/dev/null; then
  echo "== screenshot of the progress window (Xvfb)"
  stop_session
  "$wine" reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1
  "$wineserver" -w
  image="$work/progress-window.bmp"
  ZELKOR_NOK_URL="$base/nok/batch" run_suite screenshot xvfb-run -a -s "-screen 0 1024x768x24" \
    "$wine" cscript //nologo "$host" screenshot "$port" "$tool" "$closed" "$(winpath "$work")\\progress-window.bmp"
  if [ -s "$image" ]; then
    cp "$image" "$artifacts/progress-window.bmp"
    echo "saved $artifacts/progress-window.bmp"
  else
    fail "no screenshot"
  fi
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  start_session
fi

echo "== unregister (twice: the second time finds nothing and is no error)"
for round in 1 2; do
  for dll in Zelkor.dll grix.dll; do
    "$wine" regsvr32 /u /s "$(winpath "$x64/$dll")" || fail "regsvr32 /u $dll (round $round)"
  done
done
stop_session
traces=$(grep -n -i -E 'E706790B-C718-4913-8CF4-64450AE14C52|751CF150-5EC1-440D-B5A4-EB9741AE9E1A|D76F08BB-61E2-4FDC-BB9A-CE6DE44931A5|F5B49494-3EAF-457D-8591-B37C114E1B3B|24618A6C-B436-4AAB-A2FB-59E4968F8B38|6EB07BC0-BB36-4E20-9CAB-B481D81FA4DC|52371DBC-D608-4695-B662-83FCF166A669|056F25CD-992A-49EA-A8B3-1734D227B806|1A6123D2-AAC1-4BC1-B98E-87ED636A76C0|ZelkorLib|c_grix|Zelkor\.dll|grix\.dll' \
  "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" || true)
if [ -n "$traces" ]; then
  fail "the registry still holds:"
  echo "$traces"
else
  echo "ok the registry holds nothing of either DLL"
fi

if [ "$failed" -ne 0 ]; then
  echo "== Wine suites: $failed failed"
  exit 1
fi
echo "== Wine suites passed"
