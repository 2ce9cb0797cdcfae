#!/bin/bash
# fuzz-bounded.sh: runs each recording fuzz target for a bounded time.
#
#   scripts/fuzz-bounded.sh BUILD_DIR [SECONDS]
#
# BUILD_DIR is a build of the linux-fuzz preset (cmake --preset linux-fuzz
# -B BUILD_DIR && cmake --build BUILD_DIR). Each target (fuzz_dat, fuzz_783,
# fuzz_txt) runs for SECONDS (default 60), seeded from the sample recordings
# in samples/ and the regression inputs in tests/fixtures/recording/
# (NAME.fuzz_dat, NAME.fuzz_783, NAME.fuzz_txt). The seeds are copied into a
# temporary corpus; nothing is written into the source tree. A crash, leak,
# timeout or memory blow-up fails the script; the inputs that caused it are
# kept in a folder under /tmp whose name is printed.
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

seed() {   # seed TARGET FILE [NAME]: copies FILE into TARGET's corpus
    cp "$2" "$work/$1/${3:-$(basename "$2")}"
}

status=0
for target in fuzz_dat fuzz_783 fuzz_txt; do
    binary="$build/fuzz/$target"
    if [ ! -x "$binary" ]; then
        echo "$0: $binary not built" >&2
        exit 2
    fi
    mkdir -p "$work/$target" "$work/$target-artifacts"
    case $target in
        fuzz_dat)
            # The input is the .PAR file's 250 bytes, then the .DAT file.
            for dat in "$repo"/samples/*.DAT "$repo"/samples/*.dat; do
                [ -f "$dat" ] || continue
                par="${dat%???}par"
                [ -f "$par" ] || continue
                head -c 250 "$par" > "$work/$target/$(basename "$dat").seed"
                cat "$dat" >> "$work/$target/$(basename "$dat").seed"
            done ;;
        fuzz_783)
            for f in "$repo"/samples/*.783; do [ -f "$f" ] && seed $target "$f"; done ;;
        fuzz_txt)
            for f in "$repo"/samples/*.TXT "$repo"/samples/*.txt; do [ -f "$f" ] && seed $target "$f"; done ;;
    esac
    for f in "$repo"/tests/fixtures/recording/*."$target"; do
        [ -f "$f" ] && seed $target "$f"
    done
    # Thinned versions of the samples (every 8th sample, the header
    # patched to match): the same kinds of events, and the fuzzer runs
    # far more of those per second.
    /usr/bin/python3 - "$target" "$work/$target" <<'PY'
import os, struct, sys
target, corpus = sys.argv[1], sys.argv[2]
for name in sorted(os.listdir(corpus)):
    data = bytearray(open(os.path.join(corpus, name), "rb").read())
    if target in ("fuzz_dat", "fuzz_783"):
        head = 250 if target == "fuzz_dat" else 30
        if len(data) < head:
            continue
        channels = struct.unpack_from("<H", data, 48 if target == "fuzz_dat" else 12)[0] or 1
        n = struct.unpack_from("<i", data, 50 if target == "fuzz_dat" else 26)[0]
        frame = 2 * channels
        body = data[head:]
        thin = b"".join(body[k * frame:(k + 1) * frame] for k in range(0, len(body) // frame, 8))
        if target == "fuzz_dat":
            struct.pack_into("<i", data, 50, n // 8)
            struct.pack_into("<f", data, 58, struct.unpack_from("<f", data, 58)[0] * 8)
        else:
            struct.pack_into("<i", data, 26, n // 8)
            struct.pack_into("<I", data, 18, max(1, struct.unpack_from("<I", data, 18)[0] // 8))
        data = data[:head] + thin
    elif target == "fuzz_txt" and b", V\r\n" in data:
        end = data.index(b", V\r\n") + 5
        lines = bytes(data[end:]).split(b"\n")
        head = bytes(data[:end])
        for key in (b"Size:\t", b"Rate:\t"):
            if key in head:
                at = head.index(key) + len(key)
                stop = head.index(b"\r", at)
                value = int(float(head[at:stop]) // 8)
                head = head[:at] + str(value).encode() + head[stop:]
        data = head + b"\n".join(lines[::8])
    else:
        continue
    open(os.path.join(corpus, "thin-" + name), "wb").write(data)
PY

    echo "== $target: $seconds s, $(ls "$work/$target" | wc -l) seeds"
    # A fixed seed and number of runs make the run repeatable; the time is
    # only an upper bound for a slow machine.
    "$binary" -seed=1 -runs="${TELV_FUZZ_RUNS:-20000}" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/$target-artifacts/" \
        "$work/$target" > "$work/$target.log" 2>&1 &
    pid=$!
    wait $pid
    rc=$?
    # The target's scratch files (libFuzzer may end without running atexit).
    rm -f /tmp/telv-fuzz-$pid.DAT /tmp/telv-fuzz-$pid.par /tmp/telv-fuzz-$pid.783 \
          /tmp/telv-fuzz-$pid.TXT /tmp/telv-fuzz-$pid.ini /tmp/telv-fuzz-$pid.ini.new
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
