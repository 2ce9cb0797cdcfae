#!/usr/bin/env bash
# run-virtual-unit-tests.sh BUILD_DIR: the virtual unit (inpout32.dll of
# tools/virtual-unit) under Wine, hearing what is played through a
# PulseAudio server of this test's own (a null sink whose monitor is the
# default recording device), on an Xvfb display from :150 on and in a Wine
# prefix under BUILD_DIR. Everything started here is stopped here.
#
#   1. The files: the DLL exports Inp32 and Out32 undecorated, and
#      TelvVirtualUnit (which tells the program it is simulated), and needs
#      no DLL beyond the system's.
#   2. The Windows program's run without its window (virtual_unit_run.exe)
#      on the virtual unit, stages 1 to 5 on the test's unit and stages 1
#      and 4 with its channels swapped, against the simulated bench's run
#      of the same units (telvbench-cli.exe --speed 0): every latch on the
#      predicted burst or, where the path's latency explains it and for a
#      few at most, the next; the latency below one burst of the stages
#      measured; the swapped unit trips the other
#      channel's outputs; the report holds every row; telvunit.log holds
#      plausible figures and no dropout: sound lost inside a burst's tone
#      fails the run (tests/scripts/check_virtual_unit.py runs).
#   3. telvbench.exe itself on the virtual unit, driven from outside with
#      the probe as the operator drives it: stages 1 to 5 on the test's
#      unit and stages 1 and 4 with its channels swapped; its report
#      against the simulated bench's report of the same unit, cell by cell
#      as the runs' latches; stage 4's 3Uo trips only on the
#      unit as described; plausible latencies and no dropout
#      (check_virtual_unit.py program).
# Exits 0 when everything passed, 1 with a FAIL line otherwise.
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

LIBRARY="$BUILD/virtual-unit/inpout32.dll"
fail() {
    echo "FAIL: $*"
    exit 1
}
trap wine_env_cleanup EXIT

# --- 1. The files --------------------------------------------------------------
for f in "$LIBRARY" "$BUILD/tests/virtual_unit/virtual_unit_run.exe" "$BUILD/telvbench-cli.exe"; do
    [ -f "$f" ] || fail "missing $f (build the windows preset first)"
done
exports="$(LC_ALL=C i686-w64-mingw32-objdump -p "$LIBRARY" |
    awk '/\[Ordinal\/Name Pointer\] Table/ { t = 1; next } t && /\[/ { print $3 } t && /^$/ { t = 0 }' |
    sort | tr '\n' ' ')"
# TelvVirtualUnit: the program asks it and marks the reports as simulated.
[ "$exports" = "Inp32 Out32 TelvVirtualUnit " ] ||
    fail "the virtual unit exports \"$exports\", expected \"Inp32 Out32 TelvVirtualUnit\""
imports="$(LC_ALL=C i686-w64-mingw32-objdump -p "$LIBRARY" | awk '/DLL Name:/ { print toupper($3) }' | sort -u)"
for dll in $imports; do
    case "$dll" in
        KERNEL32.DLL | MSVCRT.DLL | WINMM.DLL | USER32.DLL) ;;
        *) fail "the virtual unit imports $dll (a static build needs no mingw DLL)" ;;
    esac
done
echo "ok: the virtual unit exports $exports and imports only $(echo "$imports" | tr '\n' ' ')"

# --- 2. The runs ---------------------------------------------------------------
WINE_ENV_FIRST_DISPLAY=150
wine_env_display || fail "no X display"
wine_env_prefix "$BUILD/virtual-unit-prefix" || fail "no Wine prefix"
wine_env_sound || fail "no PulseAudio server"
wine_env_priority
/usr/bin/python3 "$ROOT/tests/scripts/check_virtual_unit.py" runs "$BUILD" "$BUILD/virtual-unit-runs" ||
    fail "the virtual unit's runs"

# --- 3. telvbench.exe on the virtual unit ------------------------------------
/usr/bin/python3 "$ROOT/tests/scripts/check_virtual_unit.py" program "$BUILD" "$BUILD/virtual-unit-runs" ||
    fail "telvbench.exe on the virtual unit"
echo "PASS: the virtual unit under Wine"
