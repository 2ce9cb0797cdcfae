#!/usr/bin/env bash
# run-gui-tests.sh BUILD_DIR: the Windows program run for real under Wine and
# looked at from outside, as the operator sees it.
#
#   1. The files: telvbench.exe is one static 32-bit GUI program that needs
#      no DLL beyond the system's and does not import the common controls;
#      its resources (manifest, icon, version) are as they must be; the
#      stand-in port library exports Inp32 and Out32 undecorated. The
#      Windows platform layer passes its own tests (platform_win32_test).
#   2. First start without inpout32.dll, in a fresh Wine prefix: the message
#      box with the title as caption and the port message, pressed OK; the
#      main window (class, title, place, size, style), its status line
#      (part 0 the title, progress 100) and common controls version 6;
#      a screenshot; WM_CLOSE; exit code 0; the five settings written to
#      win.ini's [telv] section, and not "LastFile".
#   3. Second start with the stand-in library beside the program and
#      settings of our own in win.ini: no message box, the window comes up,
#      the library is loaded; after WM_CLOSE, exit code 0 and the settings
#      read at start-up written back unchanged, "LastFile" left alone.
#
# Screenshots: BUILD_DIR/telvbench-message.png, BUILD_DIR/telvbench-window.png.
# Every step is bounded by a timeout; Xvfb and the Wine server are stopped
# at the end. Exits 0 when everything passed, 1 with a FAIL line otherwise.
set -u

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
BUILD="$(cd "$1" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
# shellcheck source=../../scripts/wine-env.sh
. "$ROOT/scripts/wine-env.sh"

PROGRAM="$BUILD/telvbench.exe"
PROBE="$BUILD/tests/wine/probe.exe"
PLATFORM_TEST="$BUILD/tests/wine/platform_win32_test.exe"
FAKE_LIBRARY="$BUILD/tests/wine/inpout32_fake.dll"
RUNS="$BUILD/gui-runs"
APP_PID=""
STARTED=$SECONDS

fail() {
    echo "FAIL: $*"
    exit 1
}

step() {
    echo "== [$((SECONDS - STARTED)) s] $*"
}

cleanup() {
    if [ -n "$APP_PID" ]; then
        kill "$APP_PID" 2>/dev/null
    fi
    wine_env_cleanup
}
trap cleanup EXIT

# Runs the probe under Wine, bounded; its lines go to the log as they come.
probe() {
    timeout 60 wine "$PROBE" "$@"
}

# Starts the program in folder $1 in the background (APP_PID).
start_program() {
    local folder="$1"
    (cd "$folder" && exec timeout 90 wine telvbench.exe) >"$folder/telvbench.log" 2>&1 &
    APP_PID=$!
}

# Waits for the program started last and checks that it ended with 0.
expect_exit_zero() {
    local status=0
    wait "$APP_PID" || status=$?
    APP_PID=""
    if [ "$status" = 124 ]; then
        fail "telvbench.exe did not end within its time limit"
    fi
    [ "$status" = 0 ] || fail "telvbench.exe ended with exit code $status, expected 0"
    echo "ok: telvbench.exe ended with exit code 0"
}

# Prints the [telv] section of win.ini as KEY=VALUE lines, in file order.
telv_section() {
    tr -d '\r' <"$WINEPREFIX/drive_c/windows/win.ini" |
        awk '/^\[/ { inside = (tolower($0) == "[telv]"); next } inside && /=/ { print }'
}

# Replaces win.ini's [telv] section with the given KEY=VALUE lines.
set_telv_section() {
    local ini="$WINEPREFIX/drive_c/windows/win.ini"
    local kept
    kept="$(tr -d '\r' <"$ini" | awk '/^\[/ { skip = (tolower($0) == "[telv]") } !skip { print }')"
    { printf '%s\n' "$kept" '[telv]' "$@"; } | sed 's/$/\r/' >"$ini"
}

expect_section() {
    local got expected
    got="$(telv_section)"
    expected="$(printf '%s\n' "$@")"
    if [ "$got" != "$expected" ]; then
        echo "win.ini [telv] holds:"
        echo "$got" | sed 's/^/    /'
        echo "expected:"
        echo "$expected" | sed 's/^/    /'
        fail "win.ini [telv] section is not as expected"
    fi
    echo "ok: win.ini [telv] holds $(echo "$got" | tr '\n' ' ')"
}

# --- 1. The files ----------------------------------------------------------------
step "files in $BUILD"
for f in "$PROGRAM" "$PROBE" "$FAKE_LIBRARY" "$PLATFORM_TEST"; do
    [ -f "$f" ] || fail "missing $f (build the windows preset first)"
done
kind="$(LC_ALL=C file -b "$PROGRAM")"
case "$kind" in
    "PE32 executable (GUI) Intel 80386, for MS Windows"*) echo "ok: telvbench.exe: $kind" ;;
    *) fail "telvbench.exe is \"$kind\", expected a PE32 GUI program for Intel 80386" ;;
esac
imports="$(LC_ALL=C i686-w64-mingw32-objdump -p "$PROGRAM" | awk '/DLL Name:/ { print toupper($3) }' | sort -u)"
for dll in $imports; do
    case "$dll" in
        KERNEL32.DLL | USER32.DLL | GDI32.DLL | WINMM.DLL | MSVCRT.DLL | ADVAPI32.DLL) ;;
        *) fail "telvbench.exe imports $dll (static build expected; no comctl32 import)" ;;
    esac
done
echo "ok: telvbench.exe imports only $(echo "$imports" | tr '\n' ' ')"
exports="$(LC_ALL=C i686-w64-mingw32-objdump -p "$FAKE_LIBRARY" |
    awk '/\[Ordinal\/Name Pointer\] Table/ { t = 1; next } t && /\[/ { print $3 } t && /^$/ { t = 0 }' |
    sort | tr '\n' ' ')"
[ "$exports" = "Inp32 Out32 " ] || fail "inpout32_fake.dll exports \"$exports\", expected \"Inp32 Out32\""
echo "ok: inpout32_fake.dll exports $exports"

# --- Display and prefix ------------------------------------------------------------
step "display and Wine prefix"
locale -a 2>/dev/null | grep -qix 'ru_RU.utf8' ||
    fail "the locale ru_RU.UTF-8 is not available (Wine needs it for code page 1251)"
wine_env_display || fail "no X display"
wine_env_prefix "$BUILD/wine-prefix" || fail "no Wine prefix"
rm -rf "$RUNS"
mkdir -p "$RUNS/no-library" "$RUNS/with-library"
rm -f "$BUILD/telvbench-message.png" "$BUILD/telvbench-window.png"

step "the Windows platform layer"
timeout 90 wine "$PLATFORM_TEST" --gtest_brief=1 || fail "platform_win32_test"

step "resources of telvbench.exe"
cp "$PROGRAM" "$RUNS/no-library/telvbench.exe"
(cd "$RUNS/no-library" && probe check-resources telvbench.exe) || fail "resources of telvbench.exe"

# --- 2. Without the port library ---------------------------------------------------
step "first start, without inpout32.dll"
[ -z "$(telv_section)" ] || fail "a fresh prefix already has a [telv] section"
start_program "$RUNS/no-library"
probe wait-message --keep --timeout 40000 || fail "start-up message box"
sleep 1 # let Wine flush the box's drawing to the screen before the picture
import -window root "$BUILD/telvbench-message.png" || fail "screenshot of the message box"
probe wait-message --timeout 5000 || fail "pressing OK in the start-up message box"
probe check-window --no-message --port-library no --timeout 20000 || fail "main window without the port library"
sleep 1
import -window root "$BUILD/telvbench-window.png" || fail "screenshot of the main window"
echo "ok: screenshot $BUILD/telvbench-window.png"
probe close --timeout 20000 || fail "closing the main window"
expect_exit_zero
expect_section 'Ue=16384' 'Ue50=16384' 'Uu50=16384' 'TelvNum=1' 'SaveDir=C:\'

# --- 3. With the stand-in port library -----------------------------------------------
step "second start, with inpout32.dll and settings of our own"
cp "$PROGRAM" "$RUNS/with-library/telvbench.exe"
cp "$FAKE_LIBRARY" "$RUNS/with-library/inpout32.dll"
set_telv_section 'LastFile=C:\records\unit7.dat' 'Ue=8192' 'Ue50=20000' 'Uu50=40000' \
    'TelvNum=4711' 'SaveDir=C:\archive'
start_program "$RUNS/with-library"
# The port message would come before the window and hold it back, so a
# window that answers with no box open shows that none was shown.
probe check-window --no-message --port-library yes --timeout 40000 || fail "main window with the port library"
probe close --timeout 20000 || fail "closing the main window"
expect_exit_zero
expect_section 'LastFile=C:\records\unit7.dat' 'Ue=8192' 'Ue50=20000' 'Uu50=40000' \
    'TelvNum=4711' 'SaveDir=C:\archive'

step "all passed"
echo "PASS: the Windows program under Wine"
