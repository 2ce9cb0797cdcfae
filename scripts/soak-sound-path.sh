#!/usr/bin/env bash
# soak-sound-path.sh [RUNS] [CPUS] [LOAD]: the sound path's soak, not part
# of CI. The sound path tests, ctest's virtual_unit_wine (the windows
# preset: the virtual unit under Wine hearing the windowless runs and
# telvbench.exe) and run_cli_sound_pulse (the linux preset: telvbench run
# --sound pulse), RUNS times in a row each (default 30), as strict as in
# CI: a latch off its burst beyond what the latency measured explains, or
# a dropout, fails the run, and nothing is retried.
#   CPUS  ("0,1") keeps everything the soak starts on those processors, as
#         on a CI machine with two cores;
#   LOAD  loops of the project's own work (the native unit tests of the
#         threaded runs, over and over) beside the tests on the same
#         processors; default as many as CPUS names (the machine loaded to
#         the number of its cores), 0 for none.
# Prints each run's verdict and latency figures, then the runs, the
# failures and the largest latency measured. Each test keeps its display,
# sound server and Wine prefix of its own, under its build folder; the
# failed runs' output is kept in build/windows/soak-sound-path/. About six
# minutes a run on two cores. Builds both presets first. Exits 0 when no
# run failed.
#
# soak-sound-path.sh --program [RUNS] [CPUS]: stages 1 to 5 of
# telvbench.exe alone on the virtual unit, RUNS times (default 20), with
# each run's dropouts, report cells and the gaps in what the sink played
# (bench/sound_soak.py).
set -u
cd "$(dirname "$0")/.." || exit 1
root=$(pwd)
program=0
if [ "${1:-}" = "--program" ]; then
    program=1
    shift
fi
runs="${1:-}"
cpus="${2:-}"
load="${3:-}"   # empty: as many as the processors
[ -n "$runs" ] || runs=$([ "$program" = 1 ] && echo 20 || echo 30)
case "$runs$load" in *[!0-9]*) echo "usage: $0 [--program] [RUNS] [CPUS] [LOAD]" >&2; exit 2 ;; esac
if [ -n "$cpus" ] && [ -z "${SOAK_PINNED:-}" ]; then
    # Everything from here on (the builds, the tests' displays, sound
    # servers and Wine, the load) inherits the processors.
    mode=()
    [ "$program" = 1 ] && mode=(--program)
    SOAK_PINNED=1 exec taskset -c "$cpus" "$0" "${mode[@]}" "$runs" "$cpus" "$load"
fi
scratch="${SOAK_DIR:-$root/build/windows/soak-sound-path}"
mkdir -p "$scratch" || exit 1
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ru_RU.UTF-8
unset LC_ALL LC_CTYPE

nice -n 10 cmake --preset windows >/dev/null && nice -n 10 cmake --build --preset windows -j4 >/dev/null || exit 1

if [ "$program" = 1 ]; then
    # shellcheck source=wine-env.sh
    . "$root/scripts/wine-env.sh"
    trap wine_env_cleanup EXIT
    export WINE_ENV_FIRST_DISPLAY=180
    wine_env_display || exit 1
    wine_env_prefix "$scratch/wine-prefix" || exit 1
    wine_env_sound || exit 1
    /usr/bin/python3 bench/sound_soak.py build/windows "$scratch" "$runs"
    exit $?
fi

nice -n 10 cmake --preset linux >/dev/null && nice -n 10 cmake --build --preset linux -j4 >/dev/null || exit 1
[ -n "$load" ] || load=$(nproc)   # nproc counts the processors taskset left
loaders=()
stop_load() {
    local pid
    for pid in "${loaders[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    loaders=()
}
trap stop_load EXIT
for _ in $(seq 1 "$load"); do
    (
        while :; do
            build/linux/tests/telvbench_tests --gtest_filter='Run.*:RunEdges.*' >/dev/null 2>&1
        done
    ) &
    loaders+=($!)
done
echo "soak: $runs runs of virtual_unit_wine and run_cli_sound_pulse, on processors ${cpus:-all}, $load loops of load"

failures=0
largest=0
for n in $(seq 1 "$runs"); do
    for test in virtual_unit_wine:windows run_cli_sound_pulse:linux; do
        name="${test%%:*}"
        preset="${test#*:}"
        out="$scratch/$name-$n.log"
        start=$SECONDS
        if ctest --preset "$preset" -R "^$name\$" -V >"$out" 2>&1; then
            verdict=passed
        else
            verdict=FAILED
            failures=$((failures + 1))
        fi
        # "latency MEAN ms (spread S, LEAST-MOST ..." of every run the test made.
        most=$(grep -o 'latency [0-9.]* ms (spread [0-9.]*, [0-9.]*-[0-9.]*' "$out" |
            sed 's/.*-//' | sort -g | tail -1)
        echo "run $n, $name: $verdict in $((SECONDS - start)) s, largest latency ${most:-?} ms"
        if [ "$verdict" = FAILED ]; then
            grep -E 'FAIL|Failed' "$out" | head -5 | sed 's/^/  /'
        else
            rm -f "$out"
        fi
        if [ -n "$most" ] && awk -v a="$most" -v b="$largest" 'BEGIN { exit !(a > b) }'; then
            largest=$most
        fi
    done
done
echo "soak: $((2 * runs)) test runs, $failures failed; largest latency $largest ms"
[ "$failures" = 0 ]
