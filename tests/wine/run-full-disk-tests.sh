#!/usr/bin/env bash
# run-full-disk-tests.sh BUILD_DIR: the archive on a full disk, under Wine.
# A small file system of the test's own (a tmpfs of 64 KiB mounted under
# BUILD_DIR, unmounted at the end) holds the archive; before each save it
# is filled up, so that the archive's last page has a few bytes left or
# none. Under Wine the append's fwrite and fclose say nothing of a short
# write, so the program must find it itself (the file's size afterwards).
#
#   1. telvbench-cli.exe run --archive --save-dir DISK: exit status 1, the
#      archive's path on stderr, no "Archive:" line, and the archive has
#      the bytes it had before.
#   2. telvbench.exe with the scripted port library, the archive box ticked
#      and the archive folder on the full disk: the message "Сохранение
#      Отчёта не удалось!", and the archive has the bytes it had before.
#
# Mounting needs root (CI runs as root): without it the test says why and
# is skipped (exit 77); it is never passed. Exits 0 when everything passed,
# 1 with a FAIL line otherwise.
set -u

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
BUILD="$(cd "$1" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
# shellcheck source=../../scripts/wine-env.sh
. "$ROOT/scripts/wine-env.sh"

PROGRAM="$BUILD/telvbench.exe"
CLI="$BUILD/telvbench-cli.exe"
PROBE="$BUILD/tests/wine/probe.exe"
SCRIPT_LIBRARY="$BUILD/tests/wine/inpout32_script.dll"
FOLDER="$BUILD/full-disk"
DISK="$FOLDER/disk"
MOUNTED=0
APP_PID=""

fail() {
    echo "FAIL: $*"
    exit 1
}

cleanup() {
    if [ -n "$APP_PID" ]; then
        kill "$APP_PID" 2>/dev/null
    fi
    wine_env_cleanup
    if [ "$MOUNTED" = 1 ]; then
        umount "$DISK" || echo "full-disk: could not unmount $DISK"
    fi
}
trap cleanup EXIT

probe() {
    timeout 60 wine "$PROBE" "$@"
}

for f in "$PROGRAM" "$CLI" "$PROBE" "$SCRIPT_LIBRARY"; do
    [ -f "$f" ] || fail "missing $f (build the windows preset first)"
done
if mountpoint -q "$DISK" 2>/dev/null; then
    umount "$DISK" || fail "$DISK is still mounted from an earlier run"
fi
rm -rf "$FOLDER"
mkdir -p "$DISK" "$FOLDER/cli" "$FOLDER/program"
if ! mount -t tmpfs -o size=64k,mode=0777 telvbench-full-disk "$DISK" 2>"$FOLDER/mount.log"; then
    echo "SKIP: a small file system cannot be mounted at $DISK (user id $(id -u); this test needs root):" \
        "$(cat "$FOLDER/mount.log")"
    exit 77
fi
MOUNTED=1
echo "ok: a tmpfs of 64 KiB at $DISK"

# Fills the disk up around the archive $1: blank lines at its end (which
# the reader passes over) bring its last page to $2 bytes free, and a
# filler file takes every other page.
fill_disk() {
    local archive="$1" free="$2" size pad
    rm -f "$DISK/filler"
    size=$(stat -c %s "$archive")
    pad=$(((4096 - free - size % 4096 + 4096) % 4096))
    # CR LF pairs, the first line " " when the count is odd.
    { printf '%*s' $((pad % 2)) ''; yes $'\r' | head -n $((pad / 2)); } >>"$archive"
    dd if=/dev/zero of="$DISK/filler" bs=4096 2>/dev/null
    [ "$(df --output=avail -B1 "$DISK" | tail -1 | tr -d ' ')" = 0 ] || fail "the disk is not full"
    size=$(stat -c %s "$archive")
    [ $(((4096 - size % 4096) % 4096)) = "$free" ] || fail "the archive's last page has not $free bytes free"
    cp "$archive" "$FOLDER/archive-before.txt"
    echo "ok: the disk is full; the archive ($size bytes) has $free bytes free in its last page"
}

expect_archive_unchanged() {
    cmp "$FOLDER/archive-before.txt" "$1" ||
        fail "$2: the archive changed ($(stat -c %s "$FOLDER/archive-before.txt") -> $(stat -c %s "$1") bytes)"
    echo "ok: $2: the archive has the bytes it had"
}

WINE_ENV_FIRST_DISPLAY=170
wine_env_display || fail "no X display"
wine_env_prefix "$BUILD/wine-prefix-full-disk" || fail "no Wine prefix"
DISK_WIN="$(timeout 30 winepath -w "$DISK" 2>/dev/null)"
[ -n "$DISK_WIN" ] || fail "winepath"

# --- 1. The command line ----------------------------------------------------------
cp "$CLI" "$FOLDER/cli/"
printf '[telv]\nTelvNum=12\n' >"$FOLDER/cli/profile.ini"
# The tool's words in English (its Archive: line), the code page Russian.
cli_run() {
    (cd "$FOLDER/cli" && TELVBENCH_PROFILE=profile.ini timeout 120 env -u LC_ALL LC_MESSAGES=C wine telvbench-cli.exe run --stages 1 \
        --speed 0 --archive --save-dir "$DISK_WIN" --report "$1.txt" >"$1.out" 2>"$1.err")
}
cli_run first || fail "the first run, with room on the disk: $(cat "$FOLDER/cli/first.err")"
for free in 100 0; do
    fill_disk "$DISK/telv-12.txt" "$free"
    status=0
    cli_run "full-$free" || status=$?
    out="$(cat "$FOLDER/cli/full-$free.out")" err="$(tr -d '\r' <"$FOLDER/cli/full-$free.err")"
    [ "$status" = 1 ] || fail "run --archive on a full disk ($free bytes free): exit status $status, not 1: $err"
    case "$err" in
        *telv-12.txt*) ;;
        *) fail "run --archive on a full disk: stderr does not name the archive: $err" ;;
    esac
    case "$out" in
        *Archive:*) fail "run --archive on a full disk says it wrote the archive: $out" ;;
    esac
    echo "ok: run --archive, $free bytes free: exit status 1, $(echo "$err" | grep -m1 telv-12.txt)"
    expect_archive_unchanged "$DISK/telv-12.txt" "run --archive, $free bytes free"
done

# --- 2. The window ------------------------------------------------------------------
# The script of the unit: every output trips on the second burst.
rm -f "$DISK"/*
cp "$PROGRAM" "$FOLDER/program/"
cp "$SCRIPT_LIBRARY" "$FOLDER/program/inpout32.dll"
printf '%s\r\n' '3Io+=2 3Io-=2 3Uo+=2 3Uo-=2 3Uo=2' >"$FOLDER/program/inpout32.script"
ini="$WINEPREFIX/drive_c/windows/win.ini"
{ tr -d '\r' <"$ini"; printf '%s\n' '[telv]' 'TelvNum=12' "SaveDir=$DISK_WIN"; } | sed 's/$/\r/' >"$ini.new" &&
    mv "$ini.new" "$ini" || fail "win.ini"
(cd "$FOLDER/program" && exec timeout 300 wine telvbench.exe) >"$FOLDER/program/telvbench.log" 2>&1 &
APP_PID=$!
probe check-window --no-message --port-library yes --timeout 40000 >/dev/null || fail "main window"
for id in 7001 7007; do
    probe click --id $id >/dev/null && probe expect --id $id --checked yes || fail "box $id"
done
# With room on the disk: the archive is written and opened in the editor.
probe click --id 5004 >/dev/null || fail "click 5004"
probe editor --text telv-12.txt --close --timeout 60000 || fail "the editor on the archive"
[ -s "$DISK/telv-12.txt" ] || fail "the first run wrote no archive"
fill_disk "$DISK/telv-12.txt" 100
probe click --id 5004 >/dev/null || fail "click 5004"
probe message --text 'Сохранение Отчёта не удалось!' --timeout 60000 || fail "the message of a failed archive"
probe editor --text .txt --close --timeout 30000 >/dev/null || fail "the editor after the run"
probe expect --id 5004 --text 'Тестирование ТЕЛВ' || fail "the button after the run"
expect_archive_unchanged "$DISK/telv-12.txt" "the window's archive on a full disk"
probe click --id 2 >/dev/null || fail "Выход"
status=0
wait "$APP_PID" || status=$?
APP_PID=""
[ "$status" = 0 ] || fail "telvbench.exe ended with exit code $status"
echo "PASS: a full disk under Wine leaves the archive whole and says so"
