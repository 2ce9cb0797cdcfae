#!/usr/bin/env bash
# run-gui-tests.sh BUILD_DIR: the Windows program run for real under Wine and
# looked at from outside, as the operator sees it.
#
#   1. The files: telvbench.exe is one static 32-bit GUI program that needs
#      no DLL beyond the system's and does not import the common controls;
#      its resources (manifest, icon, version) are as they must be; the
#      stand-in port library exports Inp32 and Out32 undecorated. The
#      Windows platform layer passes its own tests (platform_win32_test).
#   2. First start without inpout32.dll, in a fresh Wine prefix: the message
#      box with the title as caption and the port message, pressed OK; the
#      main window (class, title, place, size, style), its status line
#      (part 0 the title, progress 100) and common controls version 6;
#      a screenshot; WM_CLOSE; exit code 0; the five settings written to
#      win.ini's [telv] section, and not "LastFile".
#      The 22 controls of the main window as tabled, boxes 7001 to 7005
#      disabled.
#   3. Second start with the stand-in library beside the program and
#      settings of our own in win.ini: no message box, the window comes up,
#      the library is loaded, boxes 7001 to 7005 enabled; after WM_CLOSE,
#      exit code 0 and the settings read at start-up written back
#      unchanged, "LastFile" left alone.
#   4. The operator's session, with a PulseAudio null output as the sound
#      card and the scripted port library (inpout32_script.dll) beside the
#      program: every stage and archive box and the amplifier switch
#      toggle; box 7006 stays clear when its file dialog is cancelled and
#      shows the recording's path when one is chosen; each dialog opens
#      with its controls, plays its tone (captured from the null output's
#      monitor: frequency, channel, level, lag) and is silent once closed
#      with command 2; the calibration dialogs store six characters at
#      most; a run of stages 1, 4 and 6 with the archive shows its state on
#      the button and the status line, plays its bursts at the levels the
#      new calibration gives, writes exactly the report the script implies
#      to the last-report file and the archive, enables the report buttons
#      and opens the archive in the text editor; the report buttons; box
#      7008 ticked, the next run of stage 1 records the currents over
#      hvGain; exit with the new settings written.
#   5. Stopping: the button and Esc each stop a run, the button with at
#      most one burst begun after the click and Esc in a pause with exactly
#      one (the scripted library's log marks each burst with the button's
#      state as it began); digits typed into the
#      device-number box during a run are not stored; while a stopped run
#      winds down every other command is held back; closing the window in
#      the middle of a run ends the program with exit code 0 and the
#      settings written.
#
# Screenshots (BUILD_DIR): telvbench-message.png, telvbench-window.png,
# telvbench-idle.png, telvbench-run.png, telvbench-dialog-201.png to
# telvbench-dialog-204.png.
# Every step is bounded by a timeout; Xvfb and the Wine server are stopped
# at the end. Exits 0 when everything passed, 1 with a FAIL line otherwise.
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
PROBE="$BUILD/tests/wine/probe.exe"
PLATFORM_TEST="$BUILD/tests/wine/platform_win32_test.exe"
FAKE_LIBRARY="$BUILD/tests/wine/inpout32_fake.dll"
SCRIPT_LIBRARY="$BUILD/tests/wine/inpout32_script.dll"
PY=/usr/bin/python3 # Debian's, with numpy
TONE_CHECK="$HERE/tone_check.py"
EXPECTED_REPORT="$HERE/expected_report.py"
PAREC_PID=""
RUNS="$BUILD/gui-runs"
APP_PID=""
STARTED=$SECONDS

fail() {
    echo "FAIL: $*"
    exit 1
}

step() {
    echo "== [$((SECONDS - STARTED)) s] $*"
}

cleanup() {
    if [ -n "$APP_PID" ]; then
        kill "$APP_PID" 2>/dev/null
    fi
    if [ -n "$PAREC_PID" ]; then
        kill "$PAREC_PID" 2>/dev/null
    fi
    wine_env_cleanup
}
trap cleanup EXIT

# Runs the probe under Wine, bounded; its lines go to the log as they come.
probe() {
    timeout 60 wine "$PROBE" "$@"
}

# Starts the program in folder $1 in the background (APP_PID).
start_program() {
    local folder="$1"
    (cd "$folder" && exec timeout 300 wine telvbench.exe) >"$folder/telvbench.log" 2>&1 &
    APP_PID=$!
}

# Waits for the program started last and checks that it ended with 0.
expect_exit_zero() {
    local status=0
    wait "$APP_PID" || status=$?
    APP_PID=""
    if [ "$status" = 124 ]; then
        fail "telvbench.exe did not end within its time limit"
    fi
    [ "$status" = 0 ] || fail "telvbench.exe ended with exit code $status, expected 0"
    echo "ok: telvbench.exe ended with exit code 0"
}

# Prints the [telv] section of win.ini as KEY=VALUE lines, in file order.
telv_section() {
    tr -d '\r' <"$WINEPREFIX/drive_c/windows/win.ini" |
        awk '/^\[/ { inside = (tolower($0) == "[telv]"); next } inside && /=/ { print }'
}

# Replaces win.ini's [telv] section with the given KEY=VALUE lines.
set_telv_section() {
    local ini="$WINEPREFIX/drive_c/windows/win.ini"
    local kept
    kept="$(tr -d '\r' <"$ini" | awk '/^\[/ { skip = (tolower($0) == "[telv]") } !skip { print }')"
    { printf '%s\n' "$kept" '[telv]' "$@"; } | sed 's/$/\r/' >"$ini"
}

expect_section() {
    local got expected
    got="$(telv_section)"
    expected="$(printf '%s\n' "$@")"
    if [ "$got" != "$expected" ]; then
        echo "win.ini [telv] holds:"
        echo "$got" | sed 's/^/    /'
        echo "expected:"
        echo "$expected" | sed 's/^/    /'
        fail "win.ini [telv] section is not as expected"
    fi
    echo "ok: win.ini [telv] holds $(echo "$got" | tr '\n' ' ')"
}

# --- 1. The files ----------------------------------------------------------------
step "files in $BUILD"
for f in "$PROGRAM" "$PROBE" "$FAKE_LIBRARY" "$SCRIPT_LIBRARY" "$PLATFORM_TEST"; do
    [ -f "$f" ] || fail "missing $f (build the windows preset first)"
done
kind="$(LC_ALL=C file -b "$PROGRAM")"
case "$kind" in
    "PE32 executable (GUI) Intel 80386, for MS Windows"*) echo "ok: telvbench.exe: $kind" ;;
    *) fail "telvbench.exe is \"$kind\", expected a PE32 GUI program for Intel 80386" ;;
esac
imports="$(LC_ALL=C i686-w64-mingw32-objdump -p "$PROGRAM" | awk '/DLL Name:/ { print toupper($3) }' | sort -u)"
for dll in $imports; do
    case "$dll" in
        KERNEL32.DLL | USER32.DLL | GDI32.DLL | WINMM.DLL | MSVCRT.DLL | ADVAPI32.DLL) ;;
        COMDLG32.DLL | SHELL32.DLL | OLE32.DLL) ;; # the file dialog, the folder browser
        *) fail "telvbench.exe imports $dll (static build expected; no comctl32 import)" ;;
    esac
done
echo "ok: telvbench.exe imports only $(echo "$imports" | tr '\n' ' ')"
for library in "$FAKE_LIBRARY" "$SCRIPT_LIBRARY"; do
    exports="$(LC_ALL=C i686-w64-mingw32-objdump -p "$library" |
        awk '/\[Ordinal\/Name Pointer\] Table/ { t = 1; next } t && /\[/ { print $3 } t && /^$/ { t = 0 }' |
        sort | tr '\n' ' ')"
    [ "$exports" = "Inp32 Out32 " ] ||
        fail "$(basename "$library") exports \"$exports\", expected \"Inp32 Out32\""
    echo "ok: $(basename "$library") exports $exports"
done
[ ! -e "$BUILD/inpout32.dll" ] || fail "an inpout32.dll lies beside the built program"

# --- Display and prefix ------------------------------------------------------------
step "display and Wine prefix"
locale -a 2>/dev/null | grep -qix 'ru_RU.utf8' ||
    fail "the locale ru_RU.UTF-8 is not available (Wine needs it for code page 1251)"
wine_env_display || fail "no X display"
wine_env_prefix "$BUILD/wine-prefix" || fail "no Wine prefix"
rm -rf "$RUNS"
mkdir -p "$RUNS/no-library" "$RUNS/with-library" "$RUNS/operator"
rm -f "$BUILD"/telvbench-*.png
wine_env_sound || fail "no PulseAudio null output"

step "the Windows platform layer"
timeout 90 wine "$PLATFORM_TEST" --gtest_brief=1 || fail "platform_win32_test"

step "resources of telvbench.exe"
cp "$PROGRAM" "$RUNS/no-library/telvbench.exe"
(cd "$RUNS/no-library" && probe check-resources telvbench.exe) || fail "resources of telvbench.exe"

# --- 2. Without the port library ---------------------------------------------------
step "first start, without inpout32.dll"
[ -z "$(telv_section)" ] || fail "a fresh prefix already has a [telv] section"
start_program "$RUNS/no-library"
probe wait-message --keep --timeout 40000 || fail "start-up message box"
sleep 1 # let Wine flush the box's drawing to the screen before the picture
import -window root "$BUILD/telvbench-message.png" || fail "screenshot of the message box"
probe wait-message --timeout 5000 || fail "pressing OK in the start-up message box"
probe check-window --no-message --port-library no --timeout 20000 || fail "main window without the port library"
probe check-controls --port-library no || fail "the controls without the port library"
sleep 1
import -window root "$BUILD/telvbench-window.png" || fail "screenshot of the main window"
echo "ok: screenshot $BUILD/telvbench-window.png"
probe close --timeout 20000 || fail "closing the main window"
expect_exit_zero
expect_section 'Ue=16384' 'Ue50=16384' 'Uu50=16384' 'TelvNum=1' 'SaveDir=C:\'

# --- 3. With the stand-in port library -----------------------------------------------
step "second start, with inpout32.dll and settings of our own"
cp "$PROGRAM" "$RUNS/with-library/telvbench.exe"
cp "$FAKE_LIBRARY" "$RUNS/with-library/inpout32.dll"
set_telv_section 'LastFile=C:\records\unit7.dat' 'Ue=8192' 'Ue50=20000' 'Uu50=40000' \
    'TelvNum=4711' 'SaveDir=C:\archive'
start_program "$RUNS/with-library"
# The port message would come before the window and hold it back, so a
# window that answers with no box open shows that none was shown.
probe check-window --no-message --port-library yes --timeout 40000 || fail "main window with the port library"
probe check-controls --port-library yes || fail "the controls with the port library"
probe expect --id 6001 --text 4711 || fail "the device number from the profile"
probe close --timeout 20000 || fail "closing the main window"
expect_exit_zero
expect_section 'LastFile=C:\records\unit7.dat' 'Ue=8192' 'Ue50=20000' 'Uu50=40000' \
    'TelvNum=4711' 'SaveDir=C:\archive'

# --- 4. The operator's session ------------------------------------------------------
# The script of the unit: 3Io+ and 3Io- trip from the second burst of each
# frequency, 3Uo+ and 3Uo- from the third, 3Uo from the second. Stage 1
# then plays 3 bursts (7000, 7150, 7300), stage 4 two (16970, 17111).
SCRIPT='3Io+=2 3Io-=2 3Uo+=3 3Uo-=3 3Uo=2'
OPERATOR="$RUNS/operator"
winpath() {
    timeout 30 winepath -w "$1" 2>/dev/null
}

# Records what the null output plays for $2 seconds into $1.
capture() {
    timeout 30 parec -d bench.monitor --latency-msec=20 --raw --format=s16le --rate=44100 \
        --channels=2 2>/dev/null | head -c $((44100 * 4 * $2)) >"$1"
}

# tone_check.py on a capture; a failure names what was played.
tone() {
    local what="$1"
    shift
    "$PY" "$TONE_CHECK" "$@" || fail "$what"
}

shot() {
    sleep 1 # let Wine flush the drawing to the screen before the picture
    import -window root "$BUILD/$1" || fail "screenshot $1"
    echo "ok: screenshot $BUILD/$1"
}

step "the operator's session, with the scripted port library and a sound card"
cp "$PROGRAM" "$OPERATOR/telvbench.exe"
cp "$SCRIPT_LIBRARY" "$OPERATOR/inpout32.dll"
printf '%s\r\n' "$SCRIPT" >"$OPERATOR/inpout32.script"
cp "$ROOT/samples/telv_ovz.DAT" "$ROOT/samples/telv_ovz.par" "$OPERATOR/"
RECORDING="$(winpath "$OPERATOR/telv_ovz.DAT")"
# The archive folders lie on drive C: of the prefix, where the folder
# browser can select them.
ARCHIVE_HOST="$WINEPREFIX/drive_c/telv-archive"
ARCHIVE_DIR='C:\telv-archive'
mkdir -p "$ARCHIVE_HOST" "$WINEPREFIX/drive_c/telv-other"
[ -n "$RECORDING" ] && [ -n "$ARCHIVE_DIR" ] || fail "winepath"
set_telv_section 'Ue=16384' 'Ue50=16384' 'Uu50=16384' 'TelvNum=4711' "SaveDir=$ARCHIVE_DIR" \
    "LastFile=$RECORDING"
start_program "$OPERATOR"
probe check-window --no-message --port-library yes --timeout 40000 || fail "main window"
probe check-controls --port-library yes >/dev/null || fail "the controls with the scripted library"
shot telvbench-idle.png

step "stage, archive and amplifier boxes"
for id in 7001 7002 7003 7004 7005 7007 7008; do
    probe click --id $id >/dev/null &&
        probe expect --id $id --checked yes &&
        probe click --id $id >/dev/null &&
        probe expect --id $id --checked no || fail "box $id does not toggle"
done

step "box 7006: the file dialog cancelled"
probe click --id 7006 >/dev/null || fail "click 7006"
probe file-dialog --text cancel --text2 telv_ovz.DAT || fail "the file dialog of box 7006"
probe expect --id 7006 --checked no --text 'Время Работы ОВЗ' || fail "box 7006 after a cancel"

# A recording whose extension is longer than the program keeps (15
# characters): cut, it names no format, and the box stays clear.
cp "$ROOT/samples/telv_ovz.DAT" "$OPERATOR/telv_ovz.datdatdatdatdatdat"
probe click --id 7006 >/dev/null &&
    probe file-dialog --text ok --type "$(winpath "$OPERATOR/telv_ovz.datdatdatdatdatdat")" &&
    probe no-dialog && probe expect --id 7006 --checked no --text 'Время Работы ОВЗ' ||
    fail "a recording with a long extension"

step "dialog 203: the selective-mode tone"
probe click --id 5002 >/dev/null || fail "click 5002"
probe check-dialog --id 203 >/dev/null || fail "dialog 203"
probe expect --in 203 --id 8003 --checked yes && probe expect --in 203 --id 8004 --checked no &&
    probe expect --in 203 --id 8001 --checked yes && probe expect --in 203 --id 8002 --checked no ||
    fail "dialog 203 opens on Селективный and 440 Гц"
shot telvbench-dialog-203.png
# Amplitude 10000 (440 Hz) or 7000 (1 kHz), a factor of 1, the amplifier's
# scaling of 1 / 1.2: peaks 8333 and 5833.
capture "$OPERATOR/selective-440.raw" 3
tone "selective tone at 440 Hz" "$OPERATOR/selective-440.raw" lag --freq 440 --peak 8333 --lag 32
probe click --in 203 --id 8004 >/dev/null && probe expect --in 203 --id 8004 --checked yes &&
    probe expect --in 203 --id 8003 --checked no || fail "НеСелективный"
capture "$OPERATOR/plain-440.raw" 3
tone "non-selective tone at 440 Hz" "$OPERATOR/plain-440.raw" lag --freq 440 --peak 8333 --lag -32
probe click --in 203 --id 8002 >/dev/null && probe expect --in 203 --id 8002 --checked yes &&
    probe expect --in 203 --id 8001 --checked no || fail "1 кГц"
capture "$OPERATOR/plain-1k.raw" 3
tone "non-selective tone at 1 kHz" "$OPERATOR/plain-1k.raw" lag --freq 1000 --peak 5833 --lag -14
probe click --in 203 --id 8003 >/dev/null && probe expect --in 203 --id 8003 --checked yes ||
    fail "Селективный"
capture "$OPERATOR/selective-1k.raw" 3
tone "selective tone at 1 kHz" "$OPERATOR/selective-1k.raw" lag --freq 1000 --peak 5833 --lag 14
probe click --in 203 --id 2 >/dev/null && probe dialog-closed --id 203 || fail "closing dialog 203"
capture "$OPERATOR/after-203.raw" 2
tone "silence after dialog 203" "$OPERATOR/after-203.raw" silence

step "dialog 201: 1 kHz calibration"
probe click --id 1 >/dev/null || fail "click 1"
probe check-dialog --id 201 --text 16384 >/dev/null || fail "dialog 201"
shot telvbench-dialog-201.png
capture "$OPERATOR/calib-1k.raw" 3
tone "the 1 kHz calibration tone" "$OPERATOR/calib-1k.raw" alternate --freq 1000 --peak 16384
# Seven digits typed, Esc in the box: six are stored, as with OK.
probe set-text --in 201 --id 6001 --text 3276800 && probe escape --in 201 --id 6001 &&
    probe dialog-closed --id 201 || fail "closing dialog 201 with Esc"
capture "$OPERATOR/after-201.raw" 2
tone "silence after dialog 201" "$OPERATOR/after-201.raw" silence

step "dialog 202: 50 Hz calibration"
probe click --id 5007 >/dev/null || fail "click 5007"
probe check-dialog --id 202 --text 16384 --text2 16384 >/dev/null || fail "dialog 202"
shot telvbench-dialog-202.png
capture "$OPERATOR/calib-50.raw" 3
tone "the 50 Hz calibration tone" "$OPERATOR/calib-50.raw" alternate --freq 50 --peak 16384
probe set-text --in 202 --id 6001 --text 245760 && probe set-text --in 202 --id 6002 --text 1234567 &&
    probe click --in 202 --id 2 >/dev/null && probe dialog-closed --id 202 || fail "closing dialog 202"

step "the calibration dialogs hold what was stored; the close box stores too"
probe click --id 1 >/dev/null && probe check-dialog --id 201 --text 327680 >/dev/null &&
    probe close-dialog --id 201 && probe dialog-closed --id 201 || fail "dialog 201 again"
probe click --id 5007 >/dev/null && probe check-dialog --id 202 --text 245760 --text2 123456 >/dev/null &&
    probe close-dialog --id 202 && probe dialog-closed --id 202 || fail "dialog 202 again"

step "dialog 204: About"
probe click --id 9 >/dev/null && probe check-dialog --id 204 >/dev/null || fail "dialog 204"
shot telvbench-dialog-204.png
probe click --in 204 --id 2 >/dev/null && probe dialog-closed --id 204 || fail "closing dialog 204"

step "the archive folder button"
probe click --id 5009 >/dev/null && probe message --text "Папка для Сохранения отчёта:
 $ARCHIVE_DIR" || fail "the ? button's message"

# "...": the browser cancelled changes nothing and says nothing; a folder
# chosen is shown and becomes the archive folder.
OTHER_DIR='C:\telv-other'
probe click --id 5008 >/dev/null && probe folder-dialog --text cancel && probe no-dialog ||
    fail "cancelling the folder browser"
for dir in "$OTHER_DIR" "$ARCHIVE_DIR"; do
    probe click --id 5008 >/dev/null && probe folder-dialog --text ok --text2 "$dir" &&
        probe message --text "Папка для сохранения Отчётов:
$dir" || fail "choosing the archive folder $dir"
done
probe click --id 5009 >/dev/null && probe message --text "Папка для Сохранения отчёта:
 $ARCHIVE_DIR" || fail "the ? button's message after a choice"

step "a run of stages 1, 4 and 6 with the archive"
for id in 7001 7004 7007; do
    probe click --id $id >/dev/null && probe expect --id $id --checked yes || fail "box $id"
done
# The recording: the file dialog opens on the file chosen last (the one
# with the long extension), the operator types the recording's path; a
# second click clears the box and its label, a third chooses the
# recording again, which the dialog now opens on.
probe click --id 7006 >/dev/null &&
    probe file-dialog --text ok --text2 telv_ovz.datdatdatdatdatdat --type "$RECORDING" &&
    probe expect --id 7006 --checked yes --text "$RECORDING" || fail "choosing the recording"
probe click --id 7006 >/dev/null && probe expect --id 7006 --checked no --text 'Время Работы ОВЗ' ||
    fail "clearing box 7006"
probe click --id 7006 >/dev/null && probe file-dialog --text ok --text2 telv_ovz.DAT &&
    probe expect --id 7006 --checked yes --text "$RECORDING" || fail "choosing the recording again"
rm -f "$OPERATOR/inpout32.bursts"
timeout 60 parec -d bench.monitor --latency-msec=20 --raw --format=s16le --rate=44100 --channels=2 \
    >"$OPERATOR/run.raw" 2>/dev/null &
PAREC_PID=$!
probe click --id 5004 >/dev/null || fail "click 5004"
probe expect --id 5004 --text 'Прервать Тест (ESC)' || fail "the button during the run"
probe wait-status --part0 'Хар-ка Чувствительности ВЧС (50 Гц)' --part1 50 --part2 '#' --progress 5 \
    --timeout 15000 || fail "the status line during stage 1"
shot telvbench-run.png
# The driver opens the file it wrote last, the archive, in the editor.
probe editor --text telv-4711.txt --timeout 60000 || fail "the editor on the archive"
probe expect --id 5004 --text 'Тестирование ТЕЛВ' && probe expect --id 5005 --enabled yes &&
    probe expect --id 5006 --enabled yes || fail "the buttons after the run"
probe wait-status --part0 'Диагностик ТЕЛВ 0.9' --part1 '' --part2 '' --progress 100 ||
    fail "the idle status line after the run"
kill "$PAREC_PID" 2>/dev/null
wait "$PAREC_PID" 2>/dev/null
PAREC_PID=""
# Bursts at the new calibration: calib1k = 327680 / 16384 = 20, calib50 =
# 245760 / 16384 = 15. Stage 1's loudest burst is 7300 / 20 = 365 on both
# channels; stage 4 plays only on the right, 17111 / 15 = 1140.7.
tone "the run's bursts" "$OPERATOR/run.raw" peaks --left 365 --right 1140.7
"$PY" "$EXPECTED_REPORT" --script "$SCRIPT" --stages 1,4,6 --device 4711 --recording "$RECORDING" \
    --results "$ROOT/samples/expected.json" --key telv_ovz.DAT \
    "$OPERATOR/telvbench.txt" "$ARCHIVE_HOST/telv-4711.txt" || fail "the run's report"
sed 's/\r$//' "$OPERATOR/inpout32.bursts" | awk -F'|' '{ print $2 "|" $3 }' | tr '\n' ' ' |
    grep -qx '50|1 50|2 50|3 50|1 50|2 ' || fail "the bursts of the run: $(cat "$OPERATOR/inpout32.bursts")"
echo "ok: the run played 3 bursts in stage 1 and 2 in stage 4"
probe editor --text telv-4711.txt --close >/dev/null || fail "closing the editor"

step "the report buttons"
# The report written last is the archive: 5006 opens it.
probe click --id 5006 >/dev/null && probe editor --text telv-4711.txt --close || fail "5006 opens the last report"
report_size=$(stat -c %s "$ARCHIVE_HOST/telv-4711.txt")
probe click --id 5005 >/dev/null && probe editor --text telv-4711.txt --close || fail "5005 opens the archive"
# The archive now holds the run's report twice, the second built anew.
head -c "$report_size" "$ARCHIVE_HOST/telv-4711.txt" | cmp -s - "$OPERATOR/telvbench.txt" ||
    fail "the archive's first report changed"
tail -c +$((report_size + 1)) "$ARCHIVE_HOST/telv-4711.txt" >"$OPERATOR/second-report.txt"
"$PY" "$EXPECTED_REPORT" --script "$SCRIPT" --stages 1,4,6 --device 4711 --recording "$RECORDING" \
    --results "$ROOT/samples/expected.json" --key telv_ovz.DAT "$OPERATOR/second-report.txt" ||
    fail "the report appended by 5005"

step "box 7008: the next run in high-voltage mode"
# Stage 1 alone, amplifier in: the currents are recorded over hvGain =
# (123456 / 16384) / (245760 / 16384) = 0.50234375, the voltages as they
# latched; 7150 / 0.50234375 = 14233.
for id in 7004 7007 7006; do
    probe click --id $id >/dev/null && probe expect --id $id --checked no || fail "clearing box $id"
done
probe click --id 7008 >/dev/null && probe expect --id 7008 --checked yes || fail "box 7008"
printf '%s\r\n' "$SCRIPT" >"$OPERATOR/inpout32.script"
rm -f "$OPERATOR/inpout32.bursts"
probe click --id 5004 >/dev/null || fail "click 5004"
probe editor --text telvbench.txt --close --timeout 60000 || fail "the editor on the high-voltage report"
"$PY" "$EXPECTED_REPORT" --script "$SCRIPT" --stages 1 --device 4711 --hv 0.50234375 \
    "$OPERATOR/telvbench.txt" || fail "the high-voltage run's report"
grep -q $'^50 Гц    \t14.233\t14.233\t7.300\t7.300\r$' <(iconv -f cp1251 -t utf-8 "$OPERATOR/telvbench.txt") ||
    fail "the high-voltage row: $(iconv -f cp1251 -t utf-8 "$OPERATOR/telvbench.txt" | grep 'Гц')"
probe click --id 7008 >/dev/null && probe expect --id 7008 --checked no || fail "box 7008 cleared"

probe click --id 2 >/dev/null || fail "Выход"
expect_exit_zero
expect_section 'Ue=327680' 'Ue50=245760' 'Uu50=123456' 'TelvNum=4711' "SaveDir=$ARCHIVE_DIR" \
    "LastFile=$RECORDING"

# --- 5. Stopping a run -------------------------------------------------------------------
# No output ever trips: stage 1 alone would play 121 bursts.
step "stopping: the button, Esc, commands held back, closing during a run"
: >"$OPERATOR/inpout32.script"
rm -f "$OPERATOR/inpout32.bursts" "$OPERATOR/telvbench.txt"
# Texts as long as the profile allows: a serial number of 15 characters
# (the box shows 11, the program keeps 10) and an archive folder of 1023,
# which the "?" message cuts at its 1023 bytes.
LONG_DIR="C:\\$(printf 'd%.0s' $(seq 1 1020))"
set_telv_section 'Ue=327680' 'Ue50=245760' 'Uu50=123456' 'TelvNum=123456789012345' \
    "SaveDir=$LONG_DIR" "LastFile=$RECORDING"
start_program "$OPERATOR"
probe check-window --no-message --port-library yes --timeout 40000 >/dev/null || fail "main window"
probe expect --id 6001 --text 12345678901 || fail "the serial number from the profile"
probe click --id 5009 >/dev/null && probe message --text "Папка для Сохранения отчёта:
 ${LONG_DIR:0:993}" || fail "the ? button's message with a long folder"
probe click --id 7001 >/dev/null && probe expect --id 7001 --checked yes || fail "box 7001"

probe click --id 5004 >/dev/null || fail "click 5004"
probe wait-status --part1 50 --part2 7150 --timeout 15000 || fail "the second burst of stage 1"
# Digits typed into the device-number box during a run are shown, not
# stored: the stopped run's report keeps the number it started with.
probe set-text --id 6001 --text 5555 >/dev/null && probe expect --id 6001 --text 5555 ||
    fail "typing the device number during the run"
probe click --id 5004 >/dev/null || fail "click 5004 to stop"
probe expect --id 5004 --text 'Тестирование ТЕЛВ' || fail "the button after a stop"
probe editor --text telvbench.txt --close --timeout 30000 || fail "the report of the stopped run"
# The report says the operator stopped the run, in the stage it cut.
iconv -f cp1251 -t utf-8 "$OPERATOR/telvbench.txt" | grep -q '^Проверка прервана оператором на этапе 1' ||
    fail "the stopped run's report does not say it was stopped"
grep -q ' 1234567890 ' "$OPERATOR/telvbench.txt" ||
    fail "the report's serial number is not the first 10 characters, or digits typed during the run were stored"
# The port library's log marks each burst with the button's state as it
# began, so the click's moment is in the log itself, whatever the probe's
# calls took: "run" before the stop was handled, "stopped" after. At least
# the two bursts waited for began before it. After it at most one more:
# the stop cuts the burst playing short and clears RF_RUNNING, and the
# sweep tests RF_RUNNING after every burst; only a burst whose test came
# just before the click can still begin, play and be the last.
bursts=$(tr -d '\r' <"$OPERATOR/inpout32.bursts")
before=$(grep -c '|run$' <<<"$bursts")
after=$(grep -c '|stopped$' <<<"$bursts")
[ "$before" -ge 2 ] && [ "$after" -le 1 ] && [ "$((before + after))" = "$(grep -c . <<<"$bursts")" ] ||
    fail "the button's stop: $before bursts began before it, $after after: $(iconv -f cp1251 -t utf-8 <<<"$bursts")"
echo "ok: the button stopped the run after $before bursts, and $after began after the click"

# Esc during the 3 s pause: the pause runs out and one burst still plays
# while the run winds down. Everything clicked meanwhile is held back: no
# dialog opens, box 7001 keeps its mark, and 5004 starts no second run.
rm -f "$OPERATOR/inpout32.bursts"
probe click --id 5004 >/dev/null || fail "click 5004"
probe wait-status --part1 'пауза' --timeout 15000 || fail "the pause of stage 1"
archive_size=$(stat -c %s "$ARCHIVE_HOST/telv-4711.txt")
probe escape >/dev/null || fail "Esc"
# All in one go, well inside the rest of the pause.
probe click --ids 9,1,5007,5002,7001,7006,5005,5004,2 || fail "the clicks during the wind-down"
probe expect --id 5004 --text 'Тестирование ТЕЛВ' || fail "the button after Esc"
probe editor --text telvbench.txt --close --timeout 30000 || fail "the report of the run stopped by Esc"
probe no-dialog || fail "a command was not held back"
probe expect --id 7001 --checked yes && probe expect --id 7006 --checked no --text 'Время Работы ОВЗ' ||
    fail "a box changed during the wind-down"
probe expect --id 5004 --text 'Тестирование ТЕЛВ' || fail "a second run started"
[ "$(stat -c %s "$ARCHIVE_HOST/telv-4711.txt")" = "$archive_size" ] ||
    fail "the archive was written during the wind-down"
[ "$(tr -d '\r' <"$OPERATOR/inpout32.bursts" | grep -c '|stopped$')" = 1 ] &&
    [ "$(grep -c . "$OPERATOR/inpout32.bursts")" = 1 ] ||
    fail "bursts after the Esc: $(cat "$OPERATOR/inpout32.bursts")"
echo "ok: one burst after the Esc in the pause, no second run"
probe escape >/dev/null && probe wait-status --part0 'Диагностик ТЕЛВ 0.9' --part1 '' --part2 '' \
    --progress 100 || fail "Esc while idle"

# Closing in the middle of a run: the program ends with 0 and the settings
# (a device number typed just before) are written.
probe set-text --id 6001 --text 4712 >/dev/null || fail "typing the device number"
probe click --id 5004 >/dev/null || fail "click 5004"
probe wait-status --part1 50 --part2 '#' --timeout 15000 || fail "a burst of stage 1"
probe close --timeout 30000 || fail "closing the window during the run"
expect_exit_zero
expect_section 'Ue=327680' 'Ue50=245760' 'Uu50=123456' 'TelvNum=4712' "SaveDir=$LONG_DIR" \
    "LastFile=$RECORDING"

step "all passed"
echo "PASS: the Windows program under Wine"
