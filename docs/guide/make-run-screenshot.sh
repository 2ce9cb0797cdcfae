#!/usr/bin/env bash
# make-run-screenshot.sh: takes the guide's picture of a run (run.png) as
# an operator's bench shows it: the program in C:\TELV, the recording of
# stage 6 in C:\Records, stages 1, 4 and 6 ticked with the archive, the
# status line in stage 1. The other pictures are the GUI test's
# screenshots (tests/wine/run-gui-tests.sh leaves them in build/windows/),
# trimmed to the window:
#   convert build/windows/telvbench-NAME.png -trim +repage -strip \
#       -define png:exclude-chunks=date,time docs/guide/NAME.png
# (verdict.png, the window after a run judged ГОДЕН, is the screenshot of
# tests/wine/run-judge-tests.sh.)
# Needs the windows preset built; writes docs/guide/run.png.
set -u
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$ROOT/build/windows"
WORK="$BUILD/guide-screenshot"
# shellcheck source=../../scripts/wine-env.sh
. "$ROOT/scripts/wine-env.sh"
APP_PID=""
cleanup() {
    [ -z "$APP_PID" ] || kill "$APP_PID" 2>/dev/null
    wine_env_cleanup
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
probe() { timeout 60 wine "$BUILD/tests/wine/probe.exe" "$@"; }

wine_env_display || fail "no display"
wine_env_prefix "$WORK/prefix" || fail "no prefix"
wine_env_sound || fail "no sound"
bench="$WINEPREFIX/drive_c/TELV"
records="$WINEPREFIX/drive_c/Records"
mkdir -p "$bench" "$records" "$WINEPREFIX/drive_c/Reports"
cp "$BUILD/telvbench.exe" "$bench/"
cp "$BUILD/tests/wine/inpout32_script.dll" "$bench/inpout32.dll"
printf '%s\r\n' '3Io+=40 3Io-=40 3Uo+=40 3Uo-=40 3Uo=2' >"$bench/inpout32.script"
cp "$ROOT/samples/telv_ovz.DAT" "$ROOT/samples/telv_ovz.par" "$records/"
printf '%s\r\n' '[telv]' 'Ue=16384' 'Ue50=16384' 'Uu50=16384' 'TelvNum=1234' 'SaveDir=C:\Reports' \
    'LastFile=C:\Records\telv_ovz.DAT' >>"$WINEPREFIX/drive_c/windows/win.ini"
(cd "$bench" && exec timeout 120 wine telvbench.exe) >"$WORK/telvbench.log" 2>&1 &
APP_PID=$!
probe check-window --no-message --port-library yes --timeout 40000 >/dev/null || fail "window"
for id in 7001 7004 7007; do
    probe click --id $id >/dev/null || fail "click $id"
done
probe click --id 7006 >/dev/null && probe file-dialog --text ok --text2 telv_ovz.DAT >/dev/null ||
    fail "choosing the recording"
probe click --id 5004 >/dev/null || fail "start"
probe wait-status --part1 50 --part2 8050 --timeout 30000 >/dev/null || fail "the run's status line"
sleep 1
import -window root "$WORK/run-full.png" || fail "screenshot"
convert "$WORK/run-full.png" -trim +repage -strip -define png:exclude-chunks=date,time \
    "$ROOT/docs/guide/run.png" || fail "trimming"
probe close --timeout 60000 >/dev/null
echo "ok: docs/guide/run.png"
