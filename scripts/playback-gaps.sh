#!/usr/bin/env bash
# playback-gaps.sh [CPUS] [BURSTS] [PASSES]: the reproducer of the sound
# path's gaps under Wine, without the bench program. A Windows program
# that only plays (bench/playback_gaps/playsound_loop.cpp: BURSTS bursts
# of 0.5 s with PlaySoundA, default 60) runs PASSES times (default 2) on a
# PulseAudio null sink, once with PulseAudio's default buffer for Wine's
# streams and once with the 60 ms that scripts/wine-env.sh sets; parec
# records the sink's monitor and bench/playback_gaps/playback_gaps.py
# counts the silences inside bursts. CPUS ("0,1") keeps everything on
# those processors, as on a CI machine with two cores. Not part of CI:
# about a minute a pass. Display, sound server and prefix are this
# script's own, under build/windows/playback-gaps/.
set -u
cd "$(dirname "$0")/.." || exit 1
root=$(pwd)
cpus="${1:-}"
bursts="${2:-60}"
passes="${3:-2}"
if [ -n "$cpus" ] && [ -z "${PLAYBACK_GAPS_PINNED:-}" ]; then
    PLAYBACK_GAPS_PINNED=1 exec taskset -c "$cpus" "$0" "$cpus" "$bursts" "$passes"
fi
scratch="$root/build/windows/playback-gaps"
mkdir -p "$scratch"
i686-w64-mingw32-g++-posix -O2 -static -o "$scratch/playsound_loop.exe" \
    bench/playback_gaps/playsound_loop.cpp -lwinmm || exit 1

# shellcheck source=wine-env.sh
. "$root/scripts/wine-env.sh"
trap wine_env_cleanup EXIT
WINE_ENV_FIRST_DISPLAY=190
wine_env_display || exit 1
wine_env_prefix "$scratch/wine-prefix" || exit 1
wine_env_sound || exit 1
fixed="$PULSE_LATENCY_MSEC"
cd "$scratch" || exit 1
for pass in $(seq 1 "$passes"); do
    for latency in default "$fixed"; do
        if [ "$latency" = default ]; then unset PULSE_LATENCY_MSEC; else export PULSE_LATENCY_MSEC="$latency"; fi
        raw="sound-$pass-$latency.raw"
        parec -d bench.monitor --latency-msec=20 --raw --format=s16le --rate=44100 --channels=2 >"$raw" 2>/dev/null &
        recorder=$!
        sleep 0.5
        wine playsound_loop.exe "$bursts" >/dev/null 2>&1
        sleep 0.5
        kill "$recorder"
        wait "$recorder" 2>/dev/null
        echo "pass $pass, Wine's buffer $latency$([ "$latency" = default ] || echo " ms"): $(/usr/bin/python3 "$root/bench/playback_gaps/playback_gaps.py" "$raw")"
    done
done
