#!/bin/bash
# fuzz-bounded.sh: runs each fuzz target for a bounded time.
#
#   scripts/fuzz-bounded.sh BUILD_DIR [SECONDS]
#
# BUILD_DIR is a build of the linux-fuzz preset (cmake --preset linux-fuzz
# -B BUILD_DIR && cmake --build BUILD_DIR). Each target (fuzz_dat, fuzz_783,
# fuzz_txt, fuzz_comtrade, and fuzz_verdict for the report and nominal
# readers) runs for SECONDS (default 60), seeded from the corpus kept in
# fuzz/corpus/TARGET (scripts/fuzz-campaign.sh grows it), the sample
# recordings in samples/ and the regression inputs in
# tests/fixtures/recording/ (NAME.fuzz_dat, NAME.fuzz_783, NAME.fuzz_txt,
# NAME.fuzz_comtrade), and for fuzz_comtrade the COMTRADE fixtures of
# tests/fixtures/comtrade/.
# The seeds are copied into a temporary corpus; nothing is written into the
# source tree. A crash, leak, timeout or memory blow-up fails the script;
# the inputs that caused it are kept in a folder under /tmp whose name is
# printed.
set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [SECONDS]" >&2
    exit 2
fi
build=$1
seconds=${2:-60}
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/telv-fuzz-corpus.XXXXXX)
findings=""
trap 'rm -rf "$work"' EXIT

status=0
for target in fuzz_dat fuzz_783 fuzz_txt fuzz_comtrade fuzz_verdict; do
    binary="$build/fuzz/$target"
    if [ ! -x "$binary" ]; then
        echo "$0: $binary not built" >&2
        exit 2
    fi
    mkdir -p "$work/$target" "$work/$target-artifacts"
    # The kept corpus, the regression inputs, the samples and thinned
    # samples (scripts/fuzz-seeds.py).
    /usr/bin/python3 "$repo/scripts/fuzz-seeds.py" "$target" "$work/$target" 4096 || exit 2

    echo "== $target: $seconds s, $(ls "$work/$target" | wc -l) seeds"
    # A fixed seed and number of runs make the run repeatable; the time is
    # only an upper bound for a slow machine. Small inputs, as in the long
    # campaign: thousands of runs a second.
    "$binary" -seed=1 -runs="${TELV_FUZZ_RUNS:-200000}" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/$target-artifacts/" \
        "$work/$target" > "$work/$target.log" 2>&1 &
    pid=$!
    wait $pid
    rc=$?
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)" "$work/$target.log" || true
    if [ $rc -ne 0 ] || [ -n "$(ls -A "$work/$target-artifacts")" ]; then
        [ -n "$findings" ] || findings=$(mktemp -d /tmp/telv-fuzz-findings.XXXXXX)
        for f in "$work/$target-artifacts/"*; do
            [ -f "$f" ] && cp "$f" "$findings/$target-$(basename "$f")"
        done
        cp "$work/$target.log" "$findings/$target.log"
        echo "$target: FAILED (exit status $rc); inputs and log in $findings" >&2
        grep -m 20 -E "ERROR|SUMMARY|runtime error" "$work/$target.log" >&2
        status=1
    fi
done
exit $status
