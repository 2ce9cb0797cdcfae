#!/usr/bin/env bash
# bench-sound-path.sh [builtin|test]: the real sound path's figures over
# whole runs of stages 1 to 5 (bench/sound_path.py): the latency from each
# burst's port mark to its first captured sample, its spread, blocks and
# overruns, and the share of latches on the amplitude the simulated card
# predicts, once through `telvbench run --sound pulse` and once through the
# virtual unit under Wine. Real time: about a minute a run with the tests'
# unit (the default), some six minutes with the built-in unit. Every
# server, display and prefix is this script's own, under build/.
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
unit="${1:-test}"
for preset in linux windows; do
    cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j4 >/dev/null || exit 1
done
scratch="$root/build/bench-sound-path"
/usr/bin/python3 bench/sound_path.py linux build/linux/telvbench "$scratch" "$unit" || exit 1

# shellcheck source=wine-env.sh
. "$root/scripts/wine-env.sh"
trap wine_env_cleanup EXIT
WINE_ENV_FIRST_DISPLAY=150
wine_env_display || exit 1
wine_env_prefix "$scratch/wine-prefix" || exit 1
wine_env_sound || exit 1
/usr/bin/python3 bench/sound_path.py wine build/windows "$scratch" "$unit"
