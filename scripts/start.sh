#!/bin/sh
# The main job: sets up a fresh Debian machine, builds both builds, shows
# the command-line tool at work on the sample recordings, and starts the
# Windows program under Wine. With a display (DISPLAY set) the program
# opens there and the script returns when you close it; without one it runs
# on a virtual display, a screenshot is saved and the program is closed.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/setup-debian.sh
jobs=$(nproc 2>/dev/null || echo 2)
for preset in linux windows; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$jobs"
done

echo
echo "--- telvbench on the sample recordings ---"
for f in samples/*.DAT samples/*.dat samples/*.783 samples/*.TXT samples/*.txt; do
    [ -f "$f" ] || continue
    echo "\$ telvbench analyze $f"
    build/linux/telvbench analyze "$f" || true
    echo
done

export LANG=ru_RU.UTF-8 WINEDEBUG=-all
export WINEPREFIX="$root/build/windows/wineprefix"
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1 || true
exe="$root/build/windows/telvbench.exe"

echo "--- the Windows program under Wine ---"
if [ -n "${DISPLAY:-}" ]; then
    wine "$exe"
    exit 0
fi

display=:91
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT
export DISPLAY=$display
sleep 1
wine explorer /desktop=bench,1024x768 "$exe" &
program=$!
# Without the port library the program first shows its message: answer it,
# wait for the window, take a picture, close it.
probe="$root/build/windows/tests/wine/probe.exe"
if [ -f "$probe" ]; then
    timeout 60 wine "$probe" wait-message >/dev/null 2>&1 || true
    timeout 60 wine "$probe" check-window >/dev/null 2>&1 || true
else
    sleep 8
fi
import -window root "$root/build/windows/telvbench-window.png" 2>/dev/null || true
echo "screenshot: build/windows/telvbench-window.png"
if [ -f "$probe" ]; then
    timeout 30 wine "$probe" close >/dev/null 2>&1 || true
fi
timeout 30 sh -c "wait $program" 2>/dev/null || true
