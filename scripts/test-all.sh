#!/bin/sh
# Runs every test of the project from a clean checkout:
#   1. the native unit and tool tests under AddressSanitizer + UBSan,
#   2. the same under ThreadSanitizer (the threaded run),
#   3. the plain native build (the reference for the cross-build check),
#   4. the Windows build: the unit tests under Wine, the Windows program
#      driven from outside under Xvfb and Wine (ctest's gui_wine, which
#      leaves a screenshot in build/windows/), and the virtual unit hearing
#      the program's bursts through a PulseAudio server of its own
#      (virtual_unit_wine; the native builds' run_cli_sound_pulse does the
#      same for telvbench run --sound pulse),
#   5. the release (tests/release/run-release-tests.sh): scripts/release.sh
#      twice in two folders with identical bytes, the Windows zip on a fresh
#      Wine prefix, the Debian package checked, installed and removed (the
#      guide's texts against the program are ctest's guide_texts, step 4),
#   6. the same inputs through both builds, compared byte for byte,
#   7. bounded fuzz runs of the recording readers.
# It installs what it needs first (scripts/setup-debian.sh). Any failure
# stops the script with a non-zero status.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

step() { printf '\n=== %s ===\n' "$*"; }

step "setting up the machine"
./scripts/setup-debian.sh

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4          # the sanitizer builds are large
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ru_RU.UTF-8             # Wine's ANSI code page is then 1251
unset LC_ALL LC_CTYPE

build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j"$jobs"
}

step "native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
build linux-asan
# Without address-space randomisation: the sanitizers' shadow memory does
# not fit some kernels' wider randomisation.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    setarch "$(uname -m)" -R ctest --preset linux-asan -j"$jobs"

step "native tests under ThreadSanitizer"
build linux-tsan
TSAN_OPTIONS=halt_on_error=1 setarch "$(uname -m)" -R ctest --preset linux-tsan -j"$jobs"

step "native build"
build linux
ctest --preset linux -j"$jobs"

step "Windows build: unit tests and the Windows program under Wine"
build windows
export WINEPREFIX="$root/build/windows/wineprefix"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 300 wineboot -i >/dev/null 2>&1 || true
fi
ctest --preset windows

step "the release: reproducible packages, the Windows zip under Wine, the Debian package"
bash tests/release/run-release-tests.sh

step "both builds give the same bytes"
scripts/compare-builds.sh build/linux build/windows

step "bounded fuzz runs"
build linux-fuzz
scripts/fuzz-bounded.sh build/linux-fuzz "${TELV_FUZZ_SECONDS:-60}"

step "all tests passed"
