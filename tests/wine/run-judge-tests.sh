#!/usr/bin/env bash
# run-judge-tests.sh BUILD_DIR: the Windows program judging its runs, under
# Wine and looked at from outside, with a nominal file beside the program.
#
#   1. A nominal file that does not read: "Тестирование ТЕЛВ" shows the
#      message naming the file, its line and what is wrong; no run starts
#      and no burst is played. An empty box in the 1 kHz calibration dialog
#      (stage 1) and a 0 in the 50 Hz one (stage 4): the message names the
#      stage, the box and its text; no run, no burst.
#   2. Three runs of stage 1 against the scripted port library, one per
#      outcome: part 1 of the status line shows ГОДЕН, НЕ ГОДЕН and
#      ПРОВЕРКА НЕПОЛНАЯ (a real port library: no simulation mark in the
#      report); protocol.html beside the last report has the bytes of
#      "telvbench-cli.exe protocol" of the same report and nominal file,
#      but for the calibration and the amplifier, which it names where the
#      report file's page says "не записано"; the program hands it to the
#      browser (".html" in the test prefix opens with the probe, which
#      records the path). The run with the archive writes a copy into the
#      archive folder, named by the unit's number and the run's start, and
#      hands that one over. "Просмотреть последний отчет" still opens the
#      report in the editor.
#   3. Stage 6 takes a COMTRADE recording whose channels name the six
#      roles; one whose configuration ends early is refused with the
#      recording room's reason in Russian (the window's code page 1251);
#      one whose channel names do not give them is refused with a
#      message listing its channels.
#   4. The training bench: the program started again with the virtual unit
#      (tools/virtual-unit) as its port library, hearing the sound through
#      the test's PulseAudio server; a run of stage 1 gives a report whose
#      header carries " [симуляция]", part 1 shows "ПРОВЕРКА НЕПОЛНАЯ
#      (симуляция)", the longest verdict, with the room to be read, and the
#      protocol is stamped "СИМУЛЯЦИЯ".
#
# Screenshots (BUILD_DIR): telvbench-verdict.png, the window after the run
# judged ГОДЕН; telvbench-verdict-simulated.png, a run on the training
# bench. Every step is bounded by a timeout. Exits 0 when everything
# passed, 1 with a FAIL line otherwise. (The window without a nominal file
# is run-gui-tests.sh's.)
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
VIRTUAL_UNIT="$BUILD/virtual-unit/inpout32.dll"
FOLDER="$BUILD/judge-runs"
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
    wine_env_cleanup
}
trap cleanup EXIT

probe() {
    timeout 60 wine "$PROBE" "$@"
}

winpath() {
    timeout 30 winepath -w "$1" 2>/dev/null
}

shot() {
    sleep 1 # let Wine flush the drawing to the screen before the picture
    import -window root "$BUILD/$1" || fail "screenshot $1"
    echo "ok: screenshot $BUILD/$1"
}

# Replaces win.ini's [telv] section with the given KEY=VALUE lines.
set_telv_section() {
    local ini="$WINEPREFIX/drive_c/windows/win.ini"
    local kept
    kept="$(tr -d '\r' <"$ini" | awk '/^\[/ { skip = (tolower($0) == "[telv]") } !skip { print }')"
    { printf '%s\n' "$kept" '[telv]' "$@"; } | sed 's/$/\r/' >"$ini"
}

# Waits (bounded) until the browser was handed a document: the probe's
# record in $OPENED has a line.
wait_opened() {
    local i
    for i in $(seq 1 600); do
        [ -s "$OPENED" ] && return 0
        sleep 0.1
    done
    return 1
}

for f in "$PROGRAM" "$CLI" "$PROBE" "$SCRIPT_LIBRARY" "$VIRTUAL_UNIT"; do
    [ -f "$f" ] || fail "missing $f (build the windows preset first)"
done

step "display, Wine prefix and sound"
wine_env_display || fail "no X display"
wine_env_prefix "$BUILD/wine-prefix-judge" || fail "no Wine prefix"
wine_env_sound || fail "no PulseAudio null output"
rm -rf "$FOLDER"
mkdir -p "$FOLDER"
cp "$PROGRAM" "$CLI" "$FOLDER/"
cp "$SCRIPT_LIBRARY" "$FOLDER/inpout32.dll"
# 3Io+ and 3Io- trip from the second burst, the 3Uo outputs from the third:
# stage 1 plays three bursts (7000, 7150, 7300).
printf '%s\r\n' '3Io+=2 3Io-=2 3Uo+=3 3Uo-=3 3Uo=2' >"$FOLDER/inpout32.script"
OPENED="$FOLDER/opened.txt"
ARCHIVE_HOST="$WINEPREFIX/drive_c/telv-judge"
mkdir -p "$ARCHIVE_HOST"

# ".html" opens with the probe, which records what it was given.
timeout 30 wine reg add 'HKCR\.html' /ve /d telvtest.html /f >/dev/null 2>&1 &&
    timeout 30 wine reg add 'HKCR\telvtest.html\shell\open\command' /ve /f \
        /d "\"$(winpath "$PROBE")\" record-open \"$(winpath "$OPENED")\" \"%1\"" >/dev/null 2>&1 ||
    fail "the .html association of the test prefix"
# Calibration texts of their own, so that the protocol shows which is which.
CALIBRATION='Ue = 16000, Ue50 = 16200, Uu50 = 16400'
set_telv_section 'Ue=16000' 'Ue50=16200' 'Uu50=16400' 'TelvNum=4711' 'SaveDir=C:\telv-judge'

# The user's UI language English (Wine takes it from LC_MESSAGES), the
# ANSI code page 1251 (from LANG): the window and the reasons in its boxes
# speak Russian all the same.
(cd "$FOLDER" && LC_MESSAGES=C exec timeout 600 wine telvbench.exe) >"$FOLDER/telvbench.log" 2>&1 &
APP_PID=$!
probe check-window --no-message --port-library yes --timeout 40000 >/dev/null || fail "main window"
probe click --id 7001 >/dev/null && probe expect --id 7001 --checked yes || fail "box 7001"

# --- 1. A nominal file that does not read ----------------------------------------
step "a nominal file that does not read"
printf '[unit]\r\ntype = T\r\n[threshold]\r\n12-50 = abc\r\n' >"$FOLDER/nominal.ini"
NOMINAL="$(winpath "$FOLDER/nominal.ini")"
rm -f "$FOLDER/inpout32.bursts"
probe click --id 5004 >/dev/null && probe message --text "Файл номиналов не прочитан:
$NOMINAL: строка 4: 'abc' - не число
Тест не начат." || fail "the message of a nominal file that does not read"
probe expect --id 5004 --text 'Тестирование ТЕЛВ' || fail "a run started"
[ ! -e "$FOLDER/inpout32.bursts" ] || fail "bursts played: $(cat "$FOLDER/inpout32.bursts")"
echo "ok: no run, no burst"

# --- 1b. A calibration that gives a stage no tone ----------------------------------
# Dialog DIALOG (opened by BUTTON) gets TEXT in its box ID; with box STAGE
# ticked, "Тестирование ТЕЛВ" names the stage, the box and the text (TOLD),
# and nothing starts; then the box gets back GOOD and STAGE is cleared
# (box 7001, ticked before, stays).
refused_calibration() {
    local dialog="$1" button="$2" id="$3" text="$4" good="$5" stage="$6" told="$7"
    step "a calibration that gives stage $((stage - 7000)) no tone: \"$text\" in dialog $dialog"
    if [ "$stage" != 7001 ]; then
        probe click --id "$stage" >/dev/null && probe expect --id "$stage" --checked yes || fail "box $stage"
    fi
    probe click --id "$button" >/dev/null && probe set-text --in "$dialog" --id "$id" --text "$text" &&
        probe click --in "$dialog" --id 2 >/dev/null && probe dialog-closed --id "$dialog" ||
        fail "typing \"$text\" into dialog $dialog"
    rm -f "$FOLDER/inpout32.bursts"
    probe click --id 5004 >/dev/null && probe message --text "Калибровка не даёт ни одного тона этапа $((stage - 7000)):
$told
Тест не начат." || fail "the message of a calibration that gives no tone"
    probe expect --id 5004 --text 'Тестирование ТЕЛВ' || fail "a run started"
    [ ! -e "$FOLDER/inpout32.bursts" ] || fail "bursts played: $(cat "$FOLDER/inpout32.bursts")"
    echo "ok: no run, no burst"
    probe click --id "$button" >/dev/null && probe set-text --in "$dialog" --id "$id" --text "$good" &&
        probe click --in "$dialog" --id 2 >/dev/null && probe dialog-closed --id "$dialog" ||
        fail "typing $good into dialog $dialog"
    if [ "$stage" != 7001 ]; then
        probe click --id "$stage" >/dev/null && probe expect --id "$stage" --checked no || fail "box $stage cleared"
    fi
}
refused_calibration 201 1 6001 '' 16000 7001 'Калибровка 1 кГц, U-амплитудное: ""'
refused_calibration 202 5007 6001 0 16200 7004 'Калибровка 50 Гц, U-амплитудное: "0"'

# --- 2. One run per outcome -------------------------------------------------------
# Stage 1 alone records the four outputs at 50 Hz; a one-sided limit at
# 1 mV passes or fails them whatever the calibration; a timing result the
# run does not measure leaves it incomplete.
# The window's protocol WINDOW has the bytes of the command line's CLI of
# the same report, but for the calibration and the amplifier (AMPLIFIER)
# the run used, which it names where the report file's page says that the
# report does not hold them.
expect_window_protocol() {
    /usr/bin/python3 - "$1" "$2" "$CALIBRATION" "$3" <<'EOF' || fail "the window's protocol"
import sys
window, cli = (open(p, "rb").read().decode("utf-8") for p in sys.argv[1:3])
for said, named in (("не записано (отчёт их не хранит)", sys.argv[3]),
                    ("не записано (отчёт его не хранит)", sys.argv[4])):
    if cli.count(said) != 1:
        sys.exit("FAIL: telvbench-cli.exe protocol does not say %r once" % said)
    cli = cli.replace(said, named)
if window != cli:
    sys.exit("FAIL: the window's protocol differs from the command line's but for %r, %r"
             % (sys.argv[3], sys.argv[4]))
print("ok: protocol.html has the bytes of telvbench-cli.exe protocol, naming %s and %s"
      % (sys.argv[3], sys.argv[4]))
EOF
}

judged_run() {
    local what="$1" outcome="$2" nominal="$3"
    step "a run judged $outcome: $what"
    printf '%s' "$nominal" >"$FOLDER/nominal.ini"
    rm -f "$OPENED" "$FOLDER/protocol.html" "$FOLDER/cli.html"
    probe click --id 5004 >/dev/null || fail "click 5004"
    wait_opened || fail "nothing handed to the browser"
    # Part 1 is 50 px wide in the window's own layout; the verdict takes the
    # idle progress bar's room, so that "ПРОВЕРКА НЕПОЛНАЯ" (some 120 px in
    # the control font) can be read.
    probe wait-status --part0 'Диагностик ТЕЛВ 0.9' --part1 "$outcome" --progress 100 --part1-room 150 ||
        fail "part 1 of the status line after the run"
    # The command line's protocol exits by the same verdict: 0, 3 or 4.
    local want=0 status=0
    case "$outcome" in 'НЕ ГОДЕН') want=3 ;; 'ПРОВЕРКА НЕПОЛНАЯ') want=4 ;; esac
    (cd "$FOLDER" && timeout 60 wine telvbench-cli.exe protocol telvbench.txt --nominal nominal.ini -o cli.html) ||
        status=$?
    [ "$status" = "$want" ] || fail "telvbench-cli.exe protocol: exit status $status, not $want"
    expect_window_protocol "$FOLDER/protocol.html" "$FOLDER/cli.html" 'не включён'
    iconv -f cp1251 -t utf-8 "$FOLDER/telvbench.txt" | grep -q 'симуляция' &&
        fail "the report of a real port library is marked: $(head -1 "$FOLDER/telvbench.txt" | iconv -f cp1251 -t utf-8)"
    echo "ok: the report carries no simulation mark"
}
BAND='[characteristic]
50 = >=0.001 >=0.001 >=0.001 >=0.001
'
judged_run "every output above 1 mV" 'ГОДЕН' "$BAND"
[ "$(tr -d '\r' <"$OPENED")" = "$(winpath "$FOLDER/protocol.html")" ] ||
    fail "the browser was handed $(cat "$OPENED")"
echo "ok: the browser was handed protocol.html"
shot telvbench-verdict.png
probe click --id 5006 >/dev/null && probe editor --text telvbench.txt --close ||
    fail "5006 opens the report in the editor"

judged_run "3Io+ above its limit" 'НЕ ГОДЕН' '[characteristic]
50 = <=0.001 - - -
'

probe click --id 7007 >/dev/null && probe expect --id 7007 --checked yes || fail "box 7007"
judged_run "a timing result not measured" 'ПРОВЕРКА НЕПОЛНАЯ' "$BAND[timing]
OVZ1 = <=1
"
copies=("$ARCHIVE_HOST"/telv-4711-*.html)
[ "${#copies[@]}" = 1 ] && [ -f "${copies[0]}" ] || fail "the archive's protocol: ${copies[*]}"
case "$(basename "${copies[0]}")" in
    telv-4711-[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9].html) ;;
    *) fail "the archive's protocol is named $(basename "${copies[0]}")" ;;
esac
cmp "${copies[0]}" "$FOLDER/protocol.html" || fail "the archive's protocol differs"
[ "$(tr -d '\r' <"$OPENED")" = "C:\\telv-judge\\$(basename "${copies[0]}")" ] ||
    fail "the browser was handed $(cat "$OPENED")"
echo "ok: the archive's copy $(basename "${copies[0]}") handed to the browser"
probe click --id 7007 >/dev/null && probe expect --id 7007 --checked no || fail "box 7007 cleared"

# --- 3. COMTRADE in stage 6 -------------------------------------------------------
step "stage 6: a COMTRADE recording"
cp "$ROOT/tests/fixtures/comtrade/r1999_binary.cfg" "$ROOT/tests/fixtures/comtrade/r1999_binary.dat" "$FOLDER/"
GOOD="$(winpath "$FOLDER/r1999_binary.cfg")"
probe click --id 7006 >/dev/null && probe file-dialog --text ok --type "$GOOD" &&
    probe expect --id 7006 --checked yes --text "$GOOD" || fail "choosing a COMTRADE recording"
probe click --id 7006 >/dev/null && probe expect --id 7006 --checked no --text 'Время Работы ОВЗ' ||
    fail "clearing box 7006"

# The window speaks Russian in code page 1251, and so does the reason the
# recording room gives, though the user's language is English here.
step "stage 6: a COMTRADE recording that does not read, its reason in Russian"
printf 'bench,1,1999\r\n' >"$FOLDER/short.cfg"
probe click --id 7006 >/dev/null &&
    probe file-dialog --text ok --type "$(winpath "$FOLDER/short.cfg")" &&
    probe message --text "Запись COMTRADE не открыта:
.cfg, строка 2 (TT,##A,##D): конфигурация кончается раньше неё" ||
    fail "the message of a COMTRADE recording that does not read"
probe expect --id 7006 --checked no --text 'Время Работы ОВЗ' || fail "box 7006 after the refusal"

step "stage 6: a COMTRADE recording without the six roles' names"
sed -e 's/^1,ozz,/1,U1,/' -e 's/^1,ovz1,/1,K1,/' "$ROOT/tests/fixtures/comtrade/r1999_binary.cfg" \
    >"$FOLDER/other.cfg"
cp "$ROOT/tests/fixtures/comtrade/r1999_binary.dat" "$FOLDER/other.dat"
probe click --id 7006 >/dev/null &&
    probe file-dialog --text ok --type "$(winpath "$FOLDER/other.cfg")" &&
    probe message --text "Каналы записи COMTRADE не названы по ролям.
Нет каналов: ozz ovz1
Каналы файла:
A1  U1
A2  Напряжение 3U0
D1  K1
D2  ovz2
D3  ovz31
D4  ovz4
D5  okno" || fail "the message of a COMTRADE recording without the roles"
probe expect --id 7006 --checked no --text 'Время Работы ОВЗ' || fail "box 7006 after the refusal"

probe click --id 2 >/dev/null || fail "Выход"
status=0
wait "$APP_PID" || status=$?
APP_PID=""
[ "$status" = 0 ] || fail "telvbench.exe ended with exit code $status"

# --- 4. The training bench --------------------------------------------------------
# The virtual unit hears the null sink's monitor (wine_env_sound made it the
# default recording device); every output of this unit trips on the first
# burst of stage 1 (7000 / (16000 / 16384) = 7168 on both channels).
step "the training bench: the virtual unit as the port library"
cp "$VIRTUAL_UNIT" "$FOLDER/inpout32.dll"
printf '[bench]\r\ngain = 1.0\r\n' >"$FOLDER/telvunit.ini"
for output in '3Io+ left' '3Io- left' '3Uo+ right' '3Uo- right' '3Uo right'; do
    # shellcheck disable=SC2086 # the output's name and channel, two words
    printf '[%s]\r\nchannel = %s\r\npickup = 50:3000\r\n' $output >>"$FOLDER/telvunit.ini"
done
# Judged incomplete: its verdict is the longest the window shows.
printf '%s' "$BAND[timing]
OVZ1 = <=1
" >"$FOLDER/nominal.ini"
rm -f "$OPENED" "$FOLDER/protocol.html" "$FOLDER/telvbench.txt"
(cd "$FOLDER" && exec timeout 600 wine telvbench.exe) >"$FOLDER/telvbench-training.log" 2>&1 &
APP_PID=$!
probe check-window --no-message --port-library yes --timeout 40000 >/dev/null || fail "main window"
probe click --id 7001 >/dev/null && probe expect --id 7001 --checked yes || fail "box 7001"
probe click --id 5004 >/dev/null || fail "click 5004"
wait_opened || fail "nothing handed to the browser"
# "ПРОВЕРКА НЕПОЛНАЯ (симуляция)": some 210 px in the control font.
probe wait-status --part0 'Диагностик ТЕЛВ 0.9' --part1 'ПРОВЕРКА НЕПОЛНАЯ (симуляция)' --progress 100 \
    --part1-room 230 ||
    fail "part 1 of the status line after the run on the virtual unit"
shot telvbench-verdict-simulated.png
header="$(head -1 "$FOLDER/telvbench.txt" | iconv -f cp1251 -t utf-8 | tr -d '\r')"
case "$header" in
    *" [симуляция] --- */") echo "ok: the report's header: $header" ;;
    *) fail "the report's header on the virtual unit: $header" ;;
esac
status=0
(cd "$FOLDER" && timeout 60 wine telvbench-cli.exe protocol telvbench.txt --nominal nominal.ini -o cli.html) ||
    status=$?
[ "$status" = 4 ] || fail "telvbench-cli.exe protocol of the report on the virtual unit: exit status $status, not 4"
expect_window_protocol "$FOLDER/protocol.html" "$FOLDER/cli.html" 'не включён'
grep -q 'СИМУЛЯЦИЯ' "$FOLDER/protocol.html" || fail "the protocol of the run on the virtual unit has no simulation stamp"
echo "ok: the protocol is stamped СИМУЛЯЦИЯ"
probe click --id 2 >/dev/null || fail "Выход"
status=0
wait "$APP_PID" || status=$?
APP_PID=""
[ "$status" = 0 ] || fail "telvbench.exe on the virtual unit ended with exit code $status"

step "all passed"
echo "PASS: the Windows program judges its runs under Wine"
