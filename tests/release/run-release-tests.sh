#!/usr/bin/env bash
# run-release-tests.sh: the release as a bench PC and a Linux machine take
# it. Needs the windows and linux presets built (the probe, the scripted
# port library and the tool come from build/windows and build/linux).
#
#   1. Reproducible: scripts/release.sh run on the checked-out commit in two
#      clones in two different folders gives the same bytes in all three
#      files.
#   2. What each file holds: the Windows zip exactly the two programs, the
#      guide (text in code page 1251 with CR LF, HTML with its pictures),
#      CHANGELOG.txt and SHA256SUMS, with ASCII names and no port library;
#      the training zip the virtual unit, telvunit.ini and its page; the
#      example telvunit.ini describes the built-in unit (the same records
#      from telvbench run).
#   3. The Windows zip unpacked into an empty folder of a fresh Wine prefix:
#      SHA256SUMS checks out; telvbench.exe starts with the port message,
#      then the window; with the test port library beside it a run of stage
#      1 writes the report the script implies; telvbench-cli.exe --version
#      prints the package's version.
#   4. The Debian package: lintian finds no error; as root, dpkg -i installs
#      it, telvbench --version and man -w work, man -L ru shows the Russian
#      page, the tool speaks Russian with LANG=ru_RU.UTF-8 and English with
#      LANG=C, the completion offers every command and option of the
#      --help texts, dpkg -r removes every file.
#      Not root: that part is skipped, saying so.
#   4b. The installed tool's run as a throwaway ordinary user: the report in
#      the per-user state folder, named by Report:; --report in a read-only
#      folder refused with its reason and status 1.
# Exits 0 when everything passed, 1 with a FAIL line otherwise.
set -u
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
WIN="$ROOT/build/windows"
LINUX_TOOL="$ROOT/build/linux/telvbench"
WORK="$ROOT/build/release-tests"
PY=/usr/bin/python3
[ -x "$PY" ] || PY=python3
STARTED=$SECONDS
APP_PID=""

# shellcheck source=../../scripts/wine-env.sh
. "$ROOT/scripts/wine-env.sh"

fail() {
    echo "FAIL: $*"
    exit 1
}
ok() { echo "ok: $*"; }
step() { echo "== [$((SECONDS - STARTED)) s] $*"; }

cleanup() {
    [ -z "$APP_PID" ] || kill "$APP_PID" 2>/dev/null
    wine_env_cleanup
}
trap cleanup EXIT

for f in "$WIN/tests/wine/probe.exe" "$WIN/tests/wine/inpout32_script.dll" "$LINUX_TOOL"; do
    [ -f "$f" ] || fail "missing $f (build the windows and linux presets first)"
done
version=$(sed -n 's/^#define TELV_VERSION_RELEASE "\([0-9.]*\)".*/\1/p' "$ROOT/resources/version.h")
[ -n "$version" ] || fail "no TELV_VERSION_RELEASE in resources/version.h"
ZIP="telvbench-$version-win32.zip"
TRAINING="telvbench-training-$version-win32.zip"
DEB="telvbench_${version}_amd64.deb"

# --- 1. Two releases of the commit, two folders ---------------------------------
commit=$(git -C "$ROOT" rev-parse HEAD) || fail "not a git checkout"
if [ -n "$(git -C "$ROOT" status --porcelain --untracked-files=no)" ]; then
    echo "note: the tree has uncommitted changes; the release tests use the commit $commit"
fi
rm -rf "$WORK"
mkdir -p "$WORK"
A="$WORK/one/telvbench"
B="$WORK/a-second-folder/deeper/telvbench-again"
for clone in "$A" "$B"; do
    git clone -q --no-hardlinks "$ROOT" "$clone" && git -C "$clone" checkout -q --detach "$commit" ||
        fail "cloning the commit into $clone"
done
for clone in "$A" "$B"; do
    step "scripts/release.sh in $clone"
    start=$SECONDS
    (cd "$clone" && scripts/release.sh) >"$clone.release.log" 2>&1 ||
        { tail -n 30 "$clone.release.log"; fail "scripts/release.sh in $clone"; }
    ok "release made in $((SECONDS - start)) s"
done
for f in "$ZIP" "$TRAINING" "$DEB"; do
    [ -f "$A/dist/$f" ] || fail "the release made no dist/$f"
    if ! cmp -s "$A/dist/$f" "$B/dist/$f"; then
        case "$f" in
            *.zip) diff <(zipinfo -v "$A/dist/$f") <(zipinfo -v "$B/dist/$f") | head -n 20 ;;
            *.deb) diff <(dpkg-deb -c "$A/dist/$f") <(dpkg-deb -c "$B/dist/$f") | head -n 20 ;;
        esac
        fail "dist/$f differs between the two folders"
    fi
    ok "dist/$f is the same in both folders ($(stat -c %s "$A/dist/$f") bytes)"
done
[ "$(ls "$A/dist" | sort | tr '\n' ' ')" = "$(printf '%s\n' "$ZIP" "$TRAINING" "$DEB" | sort | tr '\n' ' ')" ] ||
    fail "dist/ holds $(ls "$A/dist" | tr '\n' ' '), expected the three files only"
DIST="$A/dist"

step "release.sh refuses a tag of another version and uncommitted changes"
refused() {  # refused TEXT: release.sh in clone A ends with 1, saying TEXT, before building
    local out status=0
    out=$(cd "$A" && scripts/release.sh 2>&1) || status=$?
    [ "$status" = 1 ] && printf '%s' "$out" | grep -q -- "$1" ||
        fail "release.sh gave status $status, expected 1 with \"$1\": $out"
    ok "refused: $(printf '%s' "$out" | tail -n 1)"
}
git -C "$A" tag v0.0.1 || fail "tagging the clone"
refused "tagged v0.0.1, but the tree's version is $version"
git -C "$A" tag -d v0.0.1 >/dev/null
echo >>"$A/README.md"
refused "uncommitted changes"
git -C "$A" checkout -q README.md
cmp -s "$DIST/$ZIP" "$B/dist/$ZIP" || fail "a refused release touched dist/"

# --- 2. What the files hold ------------------------------------------------------
step "the contents of the zips"
"$PY" - "$DIST/$ZIP" "$DIST/$TRAINING" <<'EOF' || fail "the zips' contents"
import re, sys, zipfile
main, training = sys.argv[1:]

def names(path):
    with zipfile.ZipFile(path) as z:
        return sorted(i.filename for i in z.infolist() if not i.filename.endswith("/"))

def check_text(z, name):
    data = z.read(name)
    text = data.decode("cp1251")      # fails on anything else
    if b"\n" in data.replace(b"\r\n", b"") or not data.endswith(b"\r\n"):
        sys.exit("FAIL: %s has line ends other than CR LF" % name)
    return text

got = names(main)
for name in got:
    if not re.fullmatch(r"[A-Za-z0-9._/-]+", name):
        sys.exit("FAIL: %s holds the name %r, not plain ASCII" % (main, name))
top = sorted(n for n in got if "/" not in n)
expected_top = ["CHANGELOG.txt", "SHA256SUMS", "guide.html", "guide.txt", "telvbench-cli.exe", "telvbench.exe"]
if top != expected_top:
    sys.exit("FAIL: %s holds %s at its top, expected %s" % (main, top, expected_top))
pictures = [n for n in got if "/" in n]
if not pictures or not all(re.fullmatch(r"guide-images/[a-z0-9-]+\.png", n) for n in pictures):
    sys.exit("FAIL: %s holds %s besides the top files, expected only guide-images/*.png" % (main, pictures))
with zipfile.ZipFile(main) as z:
    guide = check_text(z, "guide.txt")
    check_text(z, "CHANGELOG.txt")
    if "Руководство оператора".upper() not in guide or "Не могу инициализировать InpOut32.DLL!" not in guide:
        sys.exit("FAIL: guide.txt is not the operator's guide")
    page = z.read("guide.html").decode("utf-8")
    shown = sorted(set(re.findall(r'<img src="([^"]+)"', page)))
    if shown != sorted(pictures):
        sys.exit("FAIL: guide.html shows %s, the zip holds %s" % (shown, pictures))
    if "<script" in page:
        sys.exit("FAIL: guide.html has a script")
print("ok: %s holds %d files: %s and %d pictures; guide.txt and CHANGELOG.txt are code page 1251 with CR LF"
      % (main.split("/")[-1], len(got), " ".join(top), len(pictures)))

got = names(training)
if got != ["inpout32.dll", "telvunit.ini", "training.txt"]:
    sys.exit("FAIL: %s holds %s" % (training, got))
with zipfile.ZipFile(training) as z:
    page = check_text(z, "training.txt")
    check_text(z, "telvunit.ini")
    for needed in ("Стерео микшер", "линейного выхода", "линейный вход"):
        if needed not in page:
            sys.exit("FAIL: training.txt does not say %r" % needed)
print("ok: %s holds %s; its page names the loopback device and the cable" % (training.split("/")[-1], " ".join(got)))
EOF

step "the example telvunit.ini is the built-in unit"
mkdir -p "$WORK/unit"
(cd "$WORK/unit" && unzip -q -o "$DIST/$TRAINING" telvunit.ini) || fail "unzip telvunit.ini"
unit_run() {
    TELVBENCH_PROFILE="$WORK/unit/profile.ini" TELVBENCH_SIM_CLOCK="2026-12-22 10:15:30" \
        "$LINUX_TOOL" run --stages 1-5 --speed 0 --json --save-dir "$WORK/unit" "$@" 2>/dev/null |
        "$PY" -c 'import json, sys; print(json.dumps(json.load(sys.stdin)["records"]))'
}
with_example=$(unit_run --unit "$WORK/unit/telvunit.ini") || fail "telvbench run --unit telvunit.ini"
built_in=$(unit_run) || fail "telvbench run with the built-in unit"
[ "$with_example" = "$built_in" ] || fail "the example telvunit.ini gives other records than the built-in unit"
ok "telvbench run gives the same 13 records with the example telvunit.ini as with the built-in unit"

# --- 3. The Windows zip on a fresh Wine prefix -------------------------------------------
step "the Windows zip in an empty folder of a fresh Wine prefix"
locale -a 2>/dev/null | grep -qix 'ru_RU.utf8' || fail "the locale ru_RU.UTF-8 is missing"
wine_env_display || fail "no X display"
wine_env_prefix "$WORK/wine-prefix" || fail "no Wine prefix"
wine_env_sound || fail "no PulseAudio null output"
BENCH="$WINEPREFIX/drive_c/TELV"
mkdir -p "$BENCH"
[ -z "$(ls -A "$BENCH")" ] || fail "the bench folder is not empty"
(cd "$BENCH" && unzip -q "$DIST/$ZIP") || fail "unzip $ZIP"
(cd "$BENCH" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not check out"
listed=$(awk '{ print $2 }' "$BENCH/SHA256SUMS" | sort | tr '\n' ' ')
present=$(cd "$BENCH" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$listed" = "$present" ] || fail "SHA256SUMS lists \"$listed\", the zip holds \"$present\""
ok "SHA256SUMS checks out and lists every file of the zip"

probe() { timeout 60 wine "$WIN/tests/wine/probe.exe" "$@"; }
start_program() {
    (cd "$BENCH" && exec timeout 300 wine telvbench.exe) >"$WORK/telvbench.log" 2>&1 &
    APP_PID=$!
}
expect_exit_zero() {
    local status=0
    wait "$APP_PID" || status=$?
    APP_PID=""
    [ "$status" = 0 ] || fail "telvbench.exe ended with exit code $status, expected 0"
    ok "telvbench.exe ended with exit code 0"
}

start_program
probe wait-message --timeout 40000 || fail "the start-up message without a port library"
probe check-window --no-message --port-library no --timeout 20000 || fail "the main window without a port library"
probe close --timeout 20000 || fail "closing the main window"
expect_exit_zero

step "a run of stage 1 with the test port library beside the program"
SCRIPT='3Io+=2 3Io-=2 3Uo+=3 3Uo-=3 3Uo=2'
cp "$WIN/tests/wine/inpout32_script.dll" "$BENCH/inpout32.dll"
printf '%s\r\n' "$SCRIPT" >"$BENCH/inpout32.script"
start_program
probe check-window --no-message --port-library yes --timeout 40000 >/dev/null || fail "the main window with the port library"
probe click --id 7001 >/dev/null && probe expect --id 7001 --checked yes || fail "box 7001"
probe click --id 5004 >/dev/null || fail "click 5004"
probe editor --text telvbench.txt --close --timeout 60000 || fail "the editor on the run's report"
"$PY" "$ROOT/tests/wine/expected_report.py" --script "$SCRIPT" --stages 1 --device 1 "$BENCH/telvbench.txt" ||
    fail "the report of stage 1"
probe click --id 2 >/dev/null || fail "Выход"
expect_exit_zero

step "telvbench-cli.exe --version"
got=$(cd "$BENCH" && timeout 60 wine telvbench-cli.exe --version 2>/dev/null | tr -d '\r')
[ "$got" = "telvbench $version" ] || fail "telvbench-cli.exe --version printed \"$got\", expected \"telvbench $version\""
ok "telvbench-cli.exe --version prints \"$got\""
wine_env_cleanup

# --- 4. The Debian package ------------------------------------------------------------------
step "lintian $DEB"
# lintian exits 0 when it checked the package and found no error, 2 when it
# found one (--fail-on error) and 1 when it could not check at all: only 0
# passes, and a lintian that is missing fails.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup-debian.sh installs it)"
lintian_status=0
lintian --fail-on error --tag-display-limit 0 "$DIST/$DEB" >"$WORK/lintian.log" 2>&1 || lintian_status=$?
sed 's/^/    /' "$WORK/lintian.log"
case "$lintian_status" in
    0) ;;
    2) fail "lintian reports errors" ;;
    *) fail "lintian could not check $DEB (exit status $lintian_status)" ;;
esac
! grep -q '^E: ' "$WORK/lintian.log" || fail "lintian reports errors"
ok "lintian reports no error ($(grep -c '^W: ' "$WORK/lintian.log") warnings)"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing the Debian package needs root (dpkg -i); run as root, as CI does"
    echo "PASS: the release (without installing the Debian package)"
    exit 0
fi
step "dpkg -i $DEB"
if dpkg -s telvbench >/dev/null 2>&1; then
    fail "a telvbench package is installed already; remove it first (dpkg -r telvbench)"
fi
# Containers often leave out manuals and documents (dpkg path-exclude);
# this package's own are installed all the same.
dpkg --path-include='/usr/share/man/man1/telvbench.1.gz' --path-include='/usr/share/doc/telvbench/*' \
    --path-include='/usr/share/man/ru/man1/telvbench.1.gz' \
    --path-include='/usr/share/locale/ru/LC_MESSAGES/telvbench.mo' \
    -i "$DIST/$DEB" >"$WORK/dpkg.log" 2>&1 || { cat "$WORK/dpkg.log"; fail "dpkg -i"; }
trap 'dpkg -r telvbench >/dev/null 2>&1; cleanup' EXIT
files=$(dpkg -L telvbench | sort)
got=$(/usr/bin/telvbench --version)
[ "$got" = "telvbench $version" ] || fail "telvbench --version printed \"$got\""
ok "telvbench --version prints \"$got\""
# The English page where the locale is not Russian (these tests run with
# LANG=ru_RU.UTF-8, where man rightly finds the Russian one).
page=$(LC_ALL=C LANGUAGE= man -w telvbench) && [ "$page" = /usr/share/man/man1/telvbench.1.gz ] ||
    fail "LC_ALL=C man -w telvbench gave \"$page\""
LC_ALL=C LANGUAGE= MANWIDTH=80 man telvbench 2>/dev/null | grep -q 'COMMANDS' ||
    fail "the man page has no COMMANDS section"
ok "LC_ALL=C man -w telvbench finds $page"
page=$(man -w -L ru telvbench) && [ "$page" = /usr/share/man/ru/man1/telvbench.1.gz ] ||
    fail "man -w -L ru telvbench gave \"$page\""
LANG=ru_RU.UTF-8 MANWIDTH=80 man -L ru telvbench 2>/dev/null | grep -q 'КОМАНДЫ' ||
    fail "the Russian man page has no section КОМАНДЫ"
ok "man -L ru telvbench shows the Russian page, $page"
[ -f /usr/share/locale/ru/LC_MESSAGES/telvbench.mo ] || fail "the Russian catalogue is not installed"
got=$(env -u LC_ALL -u LANGUAGE -u LC_MESSAGES LANG=ru_RU.UTF-8 /usr/bin/telvbench frobnicate 2>&1 | head -n 1)
[ "$got" = "telvbench: неизвестная команда 'frobnicate'" ] || fail "LANG=ru_RU.UTF-8 telvbench frobnicate: \"$got\""
got=$(env -u LC_ALL -u LANGUAGE -u LC_MESSAGES LANG=C /usr/bin/telvbench frobnicate 2>&1 | head -n 1)
[ "$got" = "telvbench: unknown command 'frobnicate'" ] || fail "LANG=C telvbench frobnicate: \"$got\""
ok "the installed tool speaks Russian with LANG=ru_RU.UTF-8 and English with LANG=C"
# The completion and the help it is read from: English, as scripts read it.
export LC_ALL=C
for f in /usr/share/bash-completion/completions/telvbench /usr/share/doc/telvbench/copyright \
         /usr/share/doc/telvbench/changelog.gz /usr/share/doc/telvbench/README.md \
         /usr/share/doc/telvbench/docs/cli.md \
         /usr/share/doc/telvbench/guide.html /usr/share/doc/telvbench/guide.txt; do
    [ -f "$f" ] || fail "$f is not installed"
done
ok "the completion, README, guide, changelog and copyright are in place"

# The completion against the --help texts, read here on their own.
complete_words() {
    bash -c 'source /usr/share/bash-completion/bash_completion
             source /usr/share/bash-completion/completions/telvbench
             COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
             _telvbench telvbench "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
             printf "%s\n" "${COMPREPLY[@]}"' complete "$@" | sort -u | tr '\n' ' '
}
commands=$(telvbench --help | awk '/^commands:/ { c = 1; next } c && /^$/ { exit } c { print $1 }' | sort | tr '\n' ' ')
[ -n "$commands" ] || fail "telvbench --help lists no commands"
offered=$(complete_words telvbench "")
for c in $commands --help --version; do
    case " $offered" in *" $c "*) ;; *) fail "the completion of 'telvbench ' lacks $c (offers: $offered)" ;; esac
done
# A command's options: those of its usage line and of the lines that start
# an entry of its help, not those its prose mentions (another command's).
for c in $commands; do
    options=$(telvbench "$c" --help | awk '/^usage:/ { u = 1 } u && /^$/ { u = 0 } u || /^  [^ ]/' |
              grep -o -- '--[a-z][a-z0-9-]*' | sort -u | tr '\n' ' ')
    offered=$(complete_words telvbench "$c" --)
    for o in $options; do
        case " $offered" in *" $o "*) ;; *) fail "the completion of 'telvbench $c --' lacks $o (offers: $offered)" ;; esac
    done
    for o in $offered; do
        case " $options --help " in *" $o "*) ;; *) fail "the completion of 'telvbench $c --' offers $o, which $c does not take" ;; esac
    done
done
kinds=$(complete_words telvbench tone "")
[ "$kinds" = "calib1k calib50 characteristic selective threshold " ] || fail "the kinds of 'telvbench tone ' are \"$kinds\""
ok "the completion offers the commands ($commands) and each the options of its --help"

# --- 4b. The installed tool's run as an ordinary user -------------------------------------
# /usr/bin cannot be written by an ordinary user: the last report goes to
# the per-user state folder, which the run names, and Report: names it; a
# --report in a read-only folder is refused before the run: the option,
# the folder, the system's reason, status 2 and no Report: line. A throwaway user, removed afterwards.
step "telvbench run as an ordinary user"
TOOL=${TOOL:-/usr/bin/telvbench}
user="telvtest$$"
useradd --create-home --shell /bin/sh "$user" || fail "useradd $user"
trap 'userdel -r "$user" >/dev/null 2>&1; dpkg -r telvbench >/dev/null 2>&1; cleanup' EXIT
home=$(getent passwd "$user" | cut -d: -f6)
as_user() {
    setpriv --reuid="$user" --regid="$user" --init-groups \
        env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 TELVBENCH_SIM_SPEED=0 "$@"
}
state="$home/.local/state/telvbench/telvbench.txt"
status=0
as_user "$TOOL" run --stages 4 >"$WORK/user.out" 2>"$WORK/user.err" || status=$?
[ "$status" -eq 0 ] || { grep telvbench "$WORK/user.err"; fail "telvbench run as $user: status $status"; }
grep -qxF "Report: $state" "$WORK/user.out" || fail "run as $user: no \"Report: $state\" line"
grep -qa 'LOGv1' "$state" 2>/dev/null || fail "run as $user: $state does not hold the report"
grep -qF "the last report goes to '$state'" "$WORK/user.err" || fail "run as $user: stderr does not say where the report went"
as_user "$TOOL" run --stages 4 --json >"$WORK/user.json" 2>/dev/null || fail "run --json as $user"
grep -qF "\"reportPath\": \"$state\"" "$WORK/user.json" || fail "run --json as $user: reportPath is not $state"
as_user env XDG_STATE_HOME="$home/state" "$TOOL" run --stages 4 >"$WORK/user.out" 2>/dev/null ||
    fail "run as $user with XDG_STATE_HOME"
grep -qxF "Report: $home/state/telvbench/telvbench.txt" "$WORK/user.out" || fail "run as $user: XDG_STATE_HOME not taken"
ok "run as an ordinary user writes its report to $state and names it"
as_user mkdir "$home/read-only" && chmod 555 "$home/read-only"
status=0
as_user "$TOOL" run --stages 4 --report "$home/read-only/r.txt" >"$WORK/user.out" 2>"$WORK/user.err" || status=$?
[ "$status" -eq 2 ] || fail "run --report in a read-only folder: status $status, not 2"
grep -qxF "telvbench run: --report '$home/read-only/r.txt': its folder '$home/read-only' cannot be written (Permission denied)" "$WORK/user.err" ||
    fail "run --report in a read-only folder: no reason on stderr ($(grep telvbench "$WORK/user.err"))"
! grep -q '^Report:' "$WORK/user.out" || fail "run --report in a read-only folder: a Report: line"
[ ! -e "$home/read-only/r.txt" ] || fail "run --report in a read-only folder: the file is there"
ok "run --report in a read-only folder: refused before the run, status 2, the folder and the reason, no Report: line"
userdel -r "$user" >/dev/null 2>&1
trap 'dpkg -r telvbench >/dev/null 2>&1; cleanup' EXIT

step "dpkg -r telvbench"
dpkg -r telvbench >"$WORK/dpkg.log" 2>&1 || { cat "$WORK/dpkg.log"; fail "dpkg -r"; }
trap cleanup EXIT
left=""
for f in $files; do
    [ -f "$f" ] && left="$left $f"
done
[ -z "$left" ] || fail "dpkg -r left$left"
[ ! -e /usr/share/doc/telvbench ] || fail "dpkg -r left /usr/share/doc/telvbench"
ok "dpkg -r removed all $(echo "$files" | wc -l) paths of the package"

step "all passed"
echo "PASS: the release"
