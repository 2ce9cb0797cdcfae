#!/bin/sh
# Writes the pictures that the README shows, from the report fixtures, a
# sample recording and runs on the simulated bench, with the native
# command-line tool:
#   docs/pictures/characteristic.svg  the archive of three runs of one unit
#   docs/pictures/recording.svg       samples/telv_ovz.DAT and its analysis
#   docs/pictures/band.svg            a run of stages 1-6 against the nominal
#                                     fixture (tests/fixtures/protocol), with
#                                     its band and the cell out of band
#   docs/pictures/drift.svg           the drift view of an archive of 200
#                                     runs (scripts/large_archive.py)
# docs/pictures/protocol.png is page 1 of the printed protocol that the
# protocol_cli_print test keeps (build/linux/protocol-cli/print/).
# Usage: scripts/make_pictures.sh [TELVBENCH]   (default: build/linux/telvbench)
set -eu
cd "$(dirname "$0")/.."
tool="${1:-build/linux/telvbench}"
[ -x "$tool" ] || { echo "make_pictures: no $tool (cmake --preset linux && cmake --build --preset linux)"; exit 1; }
mkdir -p docs/pictures
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
profile="$scratch/profile.ini"
nominal=tests/fixtures/protocol/telv-2m.ini
"$tool" plot tests/fixtures/report/archive_three_runs.txt -o docs/pictures/characteristic.svg
TELVBENCH_PROFILE="$profile" "$tool" analyze samples/telv_ovz.DAT --plot docs/pictures/recording.svg >/dev/null
printf '[telv]\r\nTelvNum=4711\r\n' >"$profile"
TELVBENCH_PROFILE="$profile" TELVBENCH_SIM_CLOCK="2026-12-22 10:15:30" "$tool" run --stages 1-6 \
    --recording samples/telv_ovz.783 --speed 0 --archive --save-dir "$scratch" >/dev/null 2>&1
"$tool" plot "$scratch/telv-4711.txt" --nominal "$nominal" -o docs/pictures/band.svg
/usr/bin/python3 scripts/large_archive.py 200 "$scratch/archive.txt"
"$tool" plot "$scratch/archive.txt" --nominal "$nominal" -o docs/pictures/drift.svg
echo "make_pictures: docs/pictures/characteristic.svg recording.svg band.svg drift.svg"
