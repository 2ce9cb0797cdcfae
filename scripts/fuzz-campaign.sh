#!/bin/bash
# fuzz-campaign.sh: a long fuzzing campaign of the recording readers on
# every core, which keeps the corpus it finds in the repository.
#
#   scripts/fuzz-campaign.sh BUILD_DIR [RUNS] [JOBS]
#
# BUILD_DIR is a build of the linux-fuzz preset. The targets (fuzz_dat,
# fuzz_783, fuzz_txt, fuzz_comtrade) run at the same time, RUNS runs each
# (default 10,000,000), on JOBS worker processes in all (default: every
# core), shared equally among the targets. The workers of a target share one
# corpus folder (libFuzzer reloads it), seeded by scripts/fuzz-seeds.py from
# fuzz/corpus/TARGET, the regression inputs and the samples. Inputs are at
# most MAX_LEN bytes (environment, default 4096), so the corpus stays small.
#
# When the runs are done, each target's corpus is merged (minimised for
# coverage) back into fuzz/corpus/TARGET, to be committed; the figures of
# every target are printed (runs, wall time, runs per second per worker,
# coverage, corpus size). A crash, leak, timeout or memory blow-up fails
# the script, and the inputs that caused it are kept in a folder under /tmp
# whose name is printed; the corpus is merged all the same.
set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [RUNS] [JOBS]" >&2
    exit 2
fi
build=$1
runs=${2:-10000000}
jobs=${3:-$(nproc 2>/dev/null || echo 3)}
max_len=${MAX_LEN:-4096}
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/telv-fuzz-campaign.XXXXXX)
trap 'rm -rf "$work"' EXIT
# TARGETS (environment) picks some of them, e.g. TARGETS=fuzz_comtrade.
targets=${TARGETS:-"fuzz_dat fuzz_783 fuzz_txt fuzz_comtrade"}
count=$(echo $targets | wc -w)
workers=$((jobs / count))
[ "$workers" -ge 1 ] || workers=1

start=$(date +%s)
for target in $targets; do
    binary="$build/fuzz/$target"
    if [ ! -x "$binary" ]; then
        echo "$0: $binary not built" >&2
        exit 2
    fi
    mkdir -p "$work/$target" "$work/$target-artifacts"
    /usr/bin/python3 "$repo/scripts/fuzz-seeds.py" "$target" "$work/$target" "$max_len" || exit 2
    echo "== $target: $runs runs on $workers workers, $(ls "$work/$target" | wc -l) seeds"
    for w in $(seq 1 "$workers"); do
        # Each worker its own seed and share of the runs.
        "$binary" -seed="$w" -runs=$((runs / workers + (w <= runs % workers ? 1 : 0))) -max_len="$max_len" \
            -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$target-artifacts/" \
            "$work/$target" > "$work/$target.$w.log" 2>&1 &
        echo $! >> "$work/pids"
    done
done

status=0
for pid in $(cat "$work/pids"); do
    wait "$pid" || status=1
done
seconds=$(( $(date +%s) - start ))
[ "$seconds" -gt 0 ] || seconds=1

findings=""
for target in $targets; do
    executed=0
    rate=0
    for log in "$work/$target".*.log; do
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        r=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
        executed=$((executed + ${n:-0}))
        rate=$((rate + ${r:-0}))
    done
    coverage=$(grep -h -o "cov: [0-9]*" "$work/$target".*.log | awk '{ if ($2 > m) m = $2 } END { print m + 0 }')
    # The corpus found, minimised into the kept one.
    kept="$repo/fuzz/corpus/$target"
    mkdir -p "$work/$target-merged" "$kept"
    "$build/fuzz/$target" -merge=1 -max_len="$max_len" "$work/$target-merged" "$kept" "$work/$target" \
        > "$work/$target.merge.log" 2>&1 || status=1
    if [ -n "$(ls -A "$work/$target-merged")" ]; then
        rm -rf "$kept"
        mkdir -p "$kept"
        cp "$work/$target-merged/"* "$kept/"
    fi
    printf '%s: %d runs in %d s on %d workers, %d runs/s per worker (libFuzzer'"'"'s average), coverage %d, kept corpus %d inputs (%s)\n' \
        "$target" "$executed" "$seconds" "$workers" $((rate / workers)) "$coverage" \
        "$(ls "$kept" | wc -l)" "$(du -sh "$kept" | cut -f1)"
    if [ -n "$(ls -A "$work/$target-artifacts")" ] || grep -q -E "^==[0-9]+==ERROR|SUMMARY:" "$work/$target".*.log; then
        [ -n "$findings" ] || findings=$(mktemp -d /tmp/telv-fuzz-findings.XXXXXX)
        cp "$work/$target-artifacts/"* "$work/$target".*.log "$findings/" 2>/dev/null
        echo "$target: FAILED; inputs and logs in $findings" >&2
        status=1
    fi
done
exit $status
