#!/usr/bin/env bash
# training-bench.sh: the Windows program on the virtual unit, for a
# demonstration or for training an operator without a relay. One command:
#
#   scripts/training-bench.sh [--unit FILE] [--new-prefix] [--build]
#
# telvbench.exe runs under Wine from build/windows/training/, a folder of
# its own, with the virtual unit (build/windows/virtual-unit/inpout32.dll)
# beside it as its port library. The unit hears what the program plays: a
# PulseAudio server of this script's own plays into a null sink, whose
# monitor is the default recording device inside Wine. The unit is the
# description FILE (the INI of `telvbench run --unit`, copied beside the
# DLL as telvunit.ini), or the built-in unit without --unit. The
# description is checked before the program starts, by the parser the
# virtual unit uses (telvbench-cli.exe run --check of the same build): a
# bad one is refused with its line named, and nothing is started.
#
#   --unit FILE    the unit's description
#   --new-prefix   start from a fresh Wine prefix (settings and calibration
#                  are otherwise kept in build/windows/training-prefix)
#   --build        build the windows preset first (done anyway when the
#                  program or the DLL is missing)
#
# The program opens on $DISPLAY, or on a virtual display from :150 on when
# there is none. When it is closed, the script prints the sound path's
# account from build/windows/training/telvunit.log and stops what it
# started (the display, the sound server, the prefix's Wine processes).
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/windows"
unit=""
new_prefix=0
rebuild=0
while [ $# -gt 0 ]; do
    case "$1" in
        --unit) [ $# -ge 2 ] || { echo "training-bench: --unit needs a file" >&2; exit 2; }
                unit="$2"; shift 2 ;;
        --new-prefix) new_prefix=1; shift ;;
        --build) rebuild=1; shift ;;
        -h | --help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "training-bench: unknown argument '$1' (see --help)" >&2; exit 2 ;;
    esac
done
if [ -n "$unit" ] && [ ! -f "$unit" ]; then
    echo "training-bench: --unit $unit: no such file" >&2
    exit 2
fi

if [ "$rebuild" = 1 ] || [ ! -f "$build/telvbench.exe" ] || [ ! -f "$build/telvbench-cli.exe" ] ||
    [ ! -f "$build/virtual-unit/inpout32.dll" ]; then
    cmake --preset windows >/dev/null && cmake --build --preset windows -j4 || exit 1
fi

# The folder of the training bench: the program, the virtual unit and its
# description, nothing else of the build.
folder="$build/training"
mkdir -p "$folder"
cp "$build/telvbench.exe" "$folder/telvbench.exe"
cp "$build/virtual-unit/inpout32.dll" "$folder/inpout32.dll"
rm -f "$folder/telvunit.ini" "$folder/telvunit.log"
if [ -n "$unit" ]; then
    cp "$unit" "$folder/telvunit.ini"
fi

# shellcheck source=wine-env.sh
. "$root/scripts/wine-env.sh"
trap wine_env_cleanup EXIT
WINE_ENV_FIRST_DISPLAY=150
wine_env_display || exit 1
prefix="$build/training-prefix"
if [ "$new_prefix" = 0 ] && [ -f "$prefix/system.reg" ]; then
    wine_env_variables "$prefix"
else
    wine_env_prefix "$prefix" || exit 1
fi
# The unit's description, before the program starts: the command-line
# tool of the same build parses it as the virtual unit will.
if [ -n "$unit" ]; then
    checked=$(cd "$(dirname "$unit")" &&
        wine "$build/telvbench-cli.exe" run --check --unit "$(basename "$unit")" 2>&1 >/dev/null)
    case $? in
        0) ;;
        2) checked=${checked//$'\r'/}
           rm -f "$folder/telvunit.ini"
           echo "training-bench: --unit $unit refused: ${checked#telvbench run: --unit }" >&2
           echo "training-bench: the program is not started; mend the line named above" >&2
           exit 2 ;;
        *) echo "training-bench: could not check --unit $unit: $checked" >&2
           exit 1 ;;
    esac
fi

# The sound server starts before Wine's first program of the session, so
# Wine's sound driver finds it and its default devices.
timeout 20 wineserver -k 2>/dev/null
wine_env_sound || exit 1

echo "training-bench: telvbench.exe on the virtual unit ($([ -n "$unit" ] && echo "$unit" || echo "the built-in unit")), display $DISPLAY"
(cd "$folder" && wine telvbench.exe)
status=$?
if [ -f "$folder/telvunit.log" ]; then
    echo "training-bench: the sound path ($folder/telvunit.log):"
    grep -v -E '^(burst|heard) ' "$folder/telvunit.log" | sed 's/^/    /'
    # A dropout (sound lost inside a burst's tone) can have made the unit
    # trip early: the operator is told which bursts.
    awk '$1 == "dropout" { printf "training-bench: the sound dropped out in burst %s, %s s into its tone, for %s ms: the report row of that burst may be wrong\n", $2, $3, $4 }' \
        "$folder/telvunit.log" >&2
fi
exit $status
