#!/usr/bin/env bash
# check-training-bench.sh BUILD_DIR: scripts/training-bench.sh checks the
# unit's description before it starts the program. A description with a
# bad line and one that is not there are refused (status 2) with the file
# and the line named, and the program is never started; the check itself
# (telvbench-cli.exe run --check, the parser of the virtual unit) passes a
# good description. Uses the training bench's own prefix under BUILD_DIR.
# Exits 0 when everything passed, 1 with a FAIL line otherwise.
set -u
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
BUILD="$(cd "$1" && pwd)"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SCRATCH="$BUILD/training-bench-check"
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"
fail() {
    echo "FAIL: $*"
    exit 1
}
[ "$BUILD" = "$ROOT/build/windows" ] || fail "the training bench runs from $ROOT/build/windows, not $BUILD"

printf '[bench]\ngain = 1.0\n\n[3Io+]\nchannel = middle\npickup = 50:1000\n' >"$SCRATCH/bad unit.ini"
printf '[bench]\ngain = 1.0\n[3Uo]\nchannel = right\npickup = 50:20000, 1000:900\n' >"$SCRATCH/good.ini"

# A refused description: status 2, its file and line named, no program.
# The reason is the tool's in Russian: the training bench's Wine runs in
# the Russian locale (scripts/wine-env.sh sets LC_ALL), as on the bench PC.
for case in "bad unit.ini|bad unit.ini:5: channel должен быть left или right" "missing.ini|missing.ini"; do
    file="${case%%|*}"
    expected="${case#*|}"
    out=$(DISPLAY= timeout 120 "$ROOT/scripts/training-bench.sh" --unit "$SCRATCH/$file" 2>&1)
    status=$?
    [ "$status" = 2 ] || fail "training-bench.sh --unit $file: status $status, output: $out"
    case "$out" in
        *"$expected"*) ;;
        *) fail "training-bench.sh --unit $file does not say \"$expected\": $out" ;;
    esac
    case "$out" in
        *"telvbench.exe on the virtual unit"*) fail "training-bench.sh --unit $file started the program" ;;
    esac
    [ ! -e "$BUILD/training/telvunit.ini" ] || fail "a refused description was left as the unit's telvunit.ini"
    echo "ok: training-bench.sh --unit $file: $(echo "$out" | grep -m1 "^training-bench: --unit")"
done

# The check the script makes passes a good description (its English words:
# the tool's messages in English, the code page still Russian).
. "$ROOT/scripts/wine-env.sh"
wine_env_variables "$BUILD/training-prefix"
out=$(cd "$SCRATCH" && timeout 60 env -u LC_ALL LC_MESSAGES=C wine "$BUILD/telvbench-cli.exe" run --check --unit good.ini 2>&1)
status=$?
timeout 20 wineserver -k 2>/dev/null
[ "$status" = 0 ] || fail "run --check --unit good.ini: status $status, output: $out"
case "$out" in
    *"pickups for 1 of the 5 outputs"*) ;;
    *) fail "run --check --unit good.ini says: $out" ;;
esac
echo "ok: a good description passes the check: $out"
echo "PASS: the training bench checks the unit description"
