#!/bin/sh
# Writes the pictures that the README shows, from the report fixtures and a
# sample recording, with the native command-line tool:
#   docs/pictures/characteristic.svg  the archive of three runs of one unit
#   docs/pictures/recording.svg       samples/telv_ovz.DAT and its analysis
# Usage: scripts/make_pictures.sh [TELVBENCH]   (default: build/linux/telvbench)
set -eu
cd "$(dirname "$0")/.."
tool="${1:-build/linux/telvbench}"
[ -x "$tool" ] || { echo "make_pictures: no $tool (cmake --preset linux && cmake --build --preset linux)"; exit 1; }
mkdir -p docs/pictures
profile=$(mktemp)
trap 'rm -f "$profile"' EXIT
"$tool" plot tests/fixtures/report/archive_three_runs.txt -o docs/pictures/characteristic.svg
TELVBENCH_PROFILE="$profile" "$tool" analyze samples/telv_ovz.DAT --plot docs/pictures/recording.svg >/dev/null
echo "make_pictures: docs/pictures/characteristic.svg docs/pictures/recording.svg"
