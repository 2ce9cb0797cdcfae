#!/bin/sh
# The main job: sets up a fresh Debian machine, builds both builds, shows
# the command-line tool at work on the sample recordings and in a whole
# test run of all six stages on the simulated bench (about a minute, with
# its report), and starts the Windows program under Wine. With a display (DISPLAY set) the program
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

echo "--- a whole run of all six stages on the simulated bench, five times real time ---"
echo "\$ telvbench run --stages 1-6 --recording samples/telv_ovz.783 --speed 5"
build/linux/telvbench run --stages 1-6 --recording samples/telv_ovz.783 --speed 5 || true
echo

exe="$root/build/windows/telvbench.exe"
echo "--- the Windows program under Wine ---"
exec bash -c '
    set -u
    root=$1; exe=$2
    . "$root/scripts/wine-env.sh"
    had_display=${DISPLAY:-}
    trap wine_env_cleanup EXIT
    wine_env_display || exit 1
    # The prefix holds the profile (win.ini): made once, then kept.
    if [ -f "$root/build/windows/start-prefix/system.reg" ]; then
        wine_env_variables "$root/build/windows/start-prefix"
    else
        wine_env_prefix "$root/build/windows/start-prefix" || exit 1
    fi
    if [ -n "$had_display" ]; then
        wine "$exe"          # the operator closes the window
        exit $?
    fi
    # No display of our own: answer the start-up message (no port library
    # here), look at the window, keep a picture, close it.
    probe="$root/build/windows/tests/wine/probe.exe"
    timeout 120 wine "$exe" &
    program=$!
    timeout 60 wine "$probe" wait-message >/dev/null 2>&1 || true
    timeout 60 wine "$probe" check-window || true
    timeout 60 wine "$probe" check-controls --port-library no | tail -n 1 || true
    import -window root "$root/build/windows/telvbench-window.png" 2>/dev/null &&
        echo "screenshot: build/windows/telvbench-window.png"
    timeout 30 wine "$probe" close >/dev/null 2>&1 || true
    wait $program
    echo "telvbench.exe ended with exit code $?"
' start "$root" "$exe"
