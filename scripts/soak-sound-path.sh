#!/usr/bin/env bash
# soak-sound-path.sh [RUNS] [CPUS]: the sound path's soak, not part of CI.
# telvbench.exe under Wine on the virtual unit, stages 1 to 5 of the sound
# path tests' unit, RUNS times in a row (default 20), driven from outside
# as the operator drives it (bench/sound_soak.py). Prints every run's
# dropouts with their bursts, its report cells on the predicted burst, one
# late and further off, and the gaps in what the sink played, then the
# figure over all runs. CPUS ("0,1") keeps everything the soak starts
# (display, sound server, Wine, the program, the probe) on those processors, as on a CI machine with two cores.
# About a minute and a half a run. Builds the windows preset first; the
# display, the sound server and the prefix are this script's own, under
# build/windows/soak-sound-path/. Exits 0 when every run had no dropout.
set -u
cd "$(dirname "$0")/.." || exit 1
root=$(pwd)
runs="${1:-20}"
cpus="${2:-}"
case "$runs" in '' | *[!0-9]*) echo "usage: $0 [RUNS] [CPUS]" >&2; exit 2 ;; esac
nice -n 10 cmake --preset windows >/dev/null && nice -n 10 cmake --build --preset windows -j4 >/dev/null || exit 1
scratch="${SOAK_DIR:-$root/build/windows/soak-sound-path}"
if [ -n "$cpus" ] && [ -z "${SOAK_PINNED:-}" ]; then
    # Everything from here on (display, sound server, Wine, the probe)
    # inherits the processors.
    SOAK_PINNED=1 exec taskset -c "$cpus" "$0" "$runs" "$cpus"
fi

# shellcheck source=wine-env.sh
. "$root/scripts/wine-env.sh"
trap wine_env_cleanup EXIT
WINE_ENV_FIRST_DISPLAY=180
wine_env_display || exit 1
wine_env_prefix "$scratch/wine-prefix" || exit 1
wine_env_sound || exit 1
/usr/bin/python3 bench/sound_soak.py build/windows "$scratch" "$runs"
