#!/bin/sh
# Runs the same inputs through the Linux and the Windows command-line tool
# and compares what they produce byte for byte: every tone kind over a
# spread of frequencies, amplitudes, amplifier modes and calibration texts,
# the analysis of every sample recording and recording fixture, whole runs
# on the simulated bench at speed 0 with the clock pinned (their JSON, the
# last report and the archive), and the pictures of the report fixtures, of
# a run and of the sample recordings, with the band of a nominal and as the
# drift view, the printable protocols of the fixtures and of a run, the
# verdict's three outcomes (a run stopped at a fixed burst among them), and
# the COMTRADE files that convert writes.
# Usage: scripts/compare-builds.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -eu
cd "$(dirname "$0")/.."
linux_dir="$1"
windows_dir="$2"
linux_tool="$1/telvbench"
windows_tool="$2/telvbench-cli.exe"
[ -x "$linux_tool" ] || { echo "compare-builds: no $linux_tool"; exit 1; }
[ -f "$windows_tool" ] || { echo "compare-builds: no $windows_tool"; exit 1; }

export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$(cd "$2" && pwd)/wineprefix}"
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || timeout 300 wineboot -i >/dev/null 2>&1 || true
wineserver -p 2>/dev/null || true   # keep one server for all the runs

out=$(mktemp -d)
trap 'rm -rf "$out"; wineserver -k 2>/dev/null || true' EXIT
cases=0
failures=0

# Paths are given relative to the checkout so both tools see the same
# arguments; Wine maps the current folder to a drive of its own.
compare_tone() {
    name=$1; shift
    compare_output "tone-$name" tone "$@" -o
}

# A command that writes a file: its arguments, to which the file's path is
# appended (so they end with -o or --plot); the exit status, stdout and the
# file must be the same.
compare_output() {
    name=$1; shift
    cases=$((cases + 1))
    linux_rc=0; windows_rc=0
    timeout 60 "$linux_tool" "$@" "$out/$name.linux.out" >"$out/p.linux" 2>/dev/null || linux_rc=$?
    timeout 60 wine "$windows_tool" "$@" "$out/$name.windows.out" >"$out/p.windows" 2>/dev/null </dev/null || windows_rc=$?
    if [ "$linux_rc" != "$windows_rc" ]; then
        echo "DIFFERENT exit status for $*: linux $linux_rc, windows $windows_rc"
        failures=$((failures + 1))
    elif ! cmp -s "$out/p.linux" "$out/p.windows"; then
        echo "DIFFERENT output of $*"
        failures=$((failures + 1))
    elif [ "$linux_rc" = 0 ] && ! cmp -s "$out/$name.linux.out" "$out/$name.windows.out"; then
        echo "DIFFERENT file written by $*"
        cmp "$out/$name.linux.out" "$out/$name.windows.out" | head -1 || true
        failures=$((failures + 1))
    fi
}

compare_analyze() {
    file=$1
    cases=$((cases + 1))
    linux_rc=0; windows_rc=0
    timeout 60 "$linux_tool" analyze "$file" --json >"$out/a.linux" 2>/dev/null || linux_rc=$?
    timeout 60 wine "$windows_tool" analyze "$file" --json >"$out/a.windows" 2>/dev/null </dev/null || windows_rc=$?
    if [ "$linux_rc" != "$windows_rc" ]; then
        echo "DIFFERENT exit status for analyze $file: linux $linux_rc, windows $windows_rc"
        failures=$((failures + 1))
    elif ! cmp -s "$out/a.linux" "$out/a.windows"; then
        echo "DIFFERENT analysis of $file:"
        echo "  linux:   $(cat "$out/a.linux")"
        echo "  windows: $(cat "$out/a.windows")"
        failures=$((failures + 1))
    fi
}

# A whole run: both tools start from the same profile, write their
# archives into folders of their own and their last reports beside
# themselves; everything but the path of the file written last must agree.
compare_run() {
    name=$1; profile=$2; shift 2
    cases=$((cases + 1))
    for side in linux windows; do
        mkdir -p "$out/$name.$side.archive"
        printf '%b' "$profile" >"$out/$name.$side.ini"
    done
    linux_rc=0; windows_rc=0
    TELVBENCH_PROFILE="$out/$name.linux.ini" TELVBENCH_SIM_CLOCK="2026-12-22 10:15:30" \
        timeout 300 "$linux_tool" run "$@" --speed 0 --json --save-dir "$out/$name.linux.archive" \
        >"$out/$name.linux.json" 2>/dev/null || linux_rc=$?
    TELVBENCH_PROFILE="$out/$name.windows.ini" TELVBENCH_SIM_CLOCK="2026-12-22 10:15:30" \
        timeout 300 wine "$windows_tool" run "$@" --speed 0 --json --save-dir "$out/$name.windows.archive" \
        >"$out/$name.windows.json" 2>/dev/null </dev/null || windows_rc=$?
    sed 's/, "reportPath": ".*"}$/}/' "$out/$name.linux.json" >"$out/$name.linux.cut"
    sed 's/, "reportPath": ".*"}$/}/' "$out/$name.windows.json" >"$out/$name.windows.cut"
    if [ "$linux_rc" != "$windows_rc" ]; then
        echo "DIFFERENT exit status for run $*: linux $linux_rc, windows $windows_rc"
        failures=$((failures + 1))
    elif ! cmp -s "$out/$name.linux.cut" "$out/$name.windows.cut"; then
        echo "DIFFERENT records of run $*:"
        echo "  linux:   $(cat "$out/$name.linux.cut")"
        echo "  windows: $(cat "$out/$name.windows.cut")"
        failures=$((failures + 1))
    elif [ "$linux_rc" = 0 ] && ! cmp -s "$linux_dir/telvbench.txt" "$windows_dir/telvbench-cli.txt"; then
        echo "DIFFERENT report of run $*"
        failures=$((failures + 1))
    elif ! diff -r "$out/$name.linux.archive" "$out/$name.windows.archive" >/dev/null; then
        echo "DIFFERENT archive of run $*"
        failures=$((failures + 1))
    fi
}

printf '[bench]\ngain = 1.25\nhvGain = 2\n[3Io+]\nchannel = right\npickup = 50:9000 1000:700 10000:2400\n[3Uo]\npickup = 50:25000\n' >"$out/unit.ini"
compare_run all-stages '[telv]\r\nTelvNum=12\r\n' --stages 1-6 --recording samples/telv_ovz.783 --archive
compare_run hv-calibrated '[telv]\r\nUe=20000\r\nUe50=24000\r\nUu50=36000\r\nTelvNum=7\r\n' --stages 1-5 --hv --archive
compare_run own-unit '[telv]\r\nUe=15000\r\n' --stages 2,3,5 --unit "$out/unit.ini"
compare_run text-recording '' --stages 4,6 --recording samples/telv_ovz.TXT --device 3 --archive
printf '[bench]\ngain = -1\n' >"$out/bad-unit.ini"
compare_run bad-unit '' --stages 1 --unit "$out/bad-unit.ini"

# Calibration sets: the defaults, the worked examples, odd values, zeros.
calibs="16384:16384:16384 8192:20000:40000 12345:16001:31999 1:3:7 0:0:16384 99999:16384:0"

n=0
for c in $calibs; do
    ue=${c%%:*}; rest=${c#*:}; ue50=${rest%%:*}; uu50=${rest#*:}
    cal="--ue $ue --ue50 $ue50 --uu50 $uu50"
    compare_tone "calib1k-$n" calib1k $cal
    compare_tone "calib50-$n" calib50 $cal
    for f in 440 1000; do
        compare_tone "sel-$n-$f" selective --freq $f $cal
        compare_tone "nonsel-$n-$f" selective --freq $f --nonselective $cal
    done
    n=$((n + 1))
done

i=0
for f in 50 150 251 350 450 1000 2000 3000 4000 7000 10000 997 22050 44100; do
    for a in 50 7000 16384 25000 33000; do
        set -- $calibs
        shift $((i % 6))
        c=$1
        ue=${c%%:*}; rest=${c#*:}; ue50=${rest%%:*}; uu50=${rest#*:}
        hv=""
        [ $((i % 3)) = 0 ] && hv="--hv"
        compare_tone "char-$f-$a" characteristic --freq $f --amplitude $a $hv --ue $ue --ue50 $ue50 --uu50 $uu50
        i=$((i + 1))
    done
done

for a in 8485 16970 33000 50000 70691; do
    for left in 0 88200; do
        compare_tone "thr-$a-$left" threshold --amplitude $a --left-count $left --ue50 20000 --uu50 40000
        compare_tone "thr-hv-$a-$left" threshold --amplitude $a --left-count $left --hv --ue50 12345 --uu50 31999
    done
done

# Bad arguments must be refused alike.
compare_tone "bad-kind" nonsense
compare_tone "bad-freq" characteristic --freq 0 --amplitude 100
compare_tone "bad-calibration" threshold --amplitude 17000 --ue50 abc
compare_tone "zero-calibration" calib1k --ue 0

# The sample recordings, the COMTRADE fixtures, and the recordings that the
# unit tests of the readers wrote into the Linux build's scratch folder (well-formed, broken
# and refused files of every format).
for f in samples/* tests/fixtures/recording/* tests/fixtures/comtrade/* "$linux_dir"/test-scratch/Recordings.* "$linux_dir"/test-scratch/Timing.*; do
    case "$f" in
        *.dat|*.DAT|*.Dat|*.783|*.txt|*.TXT|*.Txt|*.cfg|*.cff) compare_analyze "$f" ;;
    esac
done
# The sample recordings cut short: their missing samples counted alike.
head -c 25000 samples/telv_ovz.783 >"$out/short.783"
head -c 25000 samples/telv_ovz.DAT >"$out/short.DAT"
cp samples/telv_ovz.par "$out/short.par"
head -c 25000 samples/telv_ovz.TXT >"$out/short.TXT"
for f in "$out"/short.783 "$out"/short.DAT "$out"/short.TXT; do
    compare_analyze "$f"
done
# A COMTRADE recording with its roles given, and its picture (UTF-8 names).
compare_output analyze-plot-cff analyze tests/fixtures/comtrade/r2013.cff \
    --roles "ozz=A1,ovz1=D1,ovz2=D2,ovz31=D3,ovz4=D4,okno=D5" --json --plot

# The pictures: the report fixtures (one report, an archive, the latest
# runs of it), files that are no report, a run's picture (its report
# differs only in the path of the file written last, which the picture does
# not show), and every sample recording.
compare_output plot-full plot tests/fixtures/report/full_report.txt -o
compare_output plot-archive plot tests/fixtures/report/archive_three_runs.txt -o
compare_output plot-archive-last1 plot tests/fixtures/report/archive_three_runs.txt --last 1 -o
compare_output plot-archive-last2 plot tests/fixtures/report/archive_three_runs.txt --last 2 -o
compare_output plot-readme plot samples/README.md -o
compare_output plot-recording plot samples/telv_ovz.DAT -o
# The band, the drift view of an archive of more runs than one chart shows,
# and the printable protocol (a clean print, and against a nominal).
nominal=tests/fixtures/protocol/telv-2m.ini
/usr/bin/python3 scripts/large_archive.py 300 "$out/drift-archive.txt"
compare_output plot-band plot tests/fixtures/report/full_report.txt --nominal "$nominal" -o
compare_output plot-drift plot "$out/drift-archive.txt" -o
compare_output plot-drift-band plot "$out/drift-archive.txt" --nominal "$nominal" -o
# A cell below 0 gives the linear voltage axis instead of the logarithmic.
sed 's/\t15\.100/\t-15.100/' tests/fixtures/report/full_report.txt >"$out/negative-cell.txt"
compare_output plot-negative-cell plot "$out/negative-cell.txt" -o
compare_output protocol-archive protocol tests/fixtures/report/archive_three_runs.txt -o
compare_output protocol-full protocol tests/fixtures/report/full_report.txt --nominal "$nominal" -o
compare_output protocol-drift protocol "$out/drift-archive.txt" --nominal "$nominal" --last 2 -o
cases=$((cases + 1))
printf '[telv]\r\nTelvNum=12\r\n' >"$out/plot-run.ini"
for side in linux windows; do
    tool=$linux_tool; wine=""
    [ "$side" = windows ] && { tool=$windows_tool; wine=wine; }
    TELVBENCH_PROFILE="$out/plot-run.ini" TELVBENCH_SIM_CLOCK="2026-12-22 10:15:30" \
        timeout 300 $wine "$tool" run --stages 1-6 --recording samples/telv_ovz.783 --speed 0 --json \
        --plot "$out/plot-run.$side.svg" --nominal "$nominal" --protocol "$out/plot-run.$side.html" \
        >/dev/null 2>&1 </dev/null || true
done
if [ ! -s "$out/plot-run.linux.svg" ] || ! cmp -s "$out/plot-run.linux.svg" "$out/plot-run.windows.svg"; then
    echo "DIFFERENT picture of a run (or none)"
    failures=$((failures + 1))
fi
cases=$((cases + 1))
if [ ! -s "$out/plot-run.linux.html" ] || ! cmp -s "$out/plot-run.linux.html" "$out/plot-run.windows.html"; then
    echo "DIFFERENT protocol of a run (or none)"
    failures=$((failures + 1))
fi
for f in samples/telv_ovz.*; do
    case "$f" in
        *.par) ;;
        *) compare_output "analyze-plot-${f##*.}" analyze "$f" --json --plot ;;
    esac
done

# The verdict: assess of the archive fixtures against a nominal file (the
# table and the JSON), a nominal file refused, a nominal file made from
# reference runs, and a whole run with --nominal (its JSON's assessment).
compare_stdout() {
    name=$1; shift
    cases=$((cases + 1))
    linux_rc=0; windows_rc=0
    timeout 60 "$linux_tool" "$@" >"$out/$name.linux" 2>/dev/null || linux_rc=$?
    timeout 60 wine "$windows_tool" "$@" >"$out/$name.windows" 2>/dev/null </dev/null || windows_rc=$?
    if [ "$linux_rc" != "$windows_rc" ]; then
        echo "DIFFERENT exit status for $*: linux $linux_rc, windows $windows_rc"
        failures=$((failures + 1))
    elif ! cmp -s "$out/$name.linux" "$out/$name.windows"; then
        echo "DIFFERENT output of $*"
        failures=$((failures + 1))
    fi
}
nominal=tests/fixtures/nominal/telv_type.ini
compare_stdout assess-json assess tests/fixtures/report/assess_three_runs.txt --nominal $nominal --json
compare_stdout assess-table assess tests/fixtures/report/assess_three_runs.txt --nominal $nominal
compare_stdout assess-full assess tests/fixtures/report/full_report.txt --nominal $nominal --json
compare_stdout assess-last assess tests/fixtures/report/archive_three_runs.txt --nominal $nominal --last 2 --json
compare_stdout assess-refused assess tests/fixtures/report/full_report.txt --nominal samples/README.md
# An archive as an editor leaves it: saved again as UTF-8 with BOM and LF
# line ends, a note between two reports, then reports appended in code page
# 1251: one cut, one saved twice.
/usr/bin/python3 - "$out/flawed-archive.txt" <<'PY'
import sys
data = open("tests/fixtures/report/archive_three_runs.txt", "rb").read()
runs = [b"/* --- " + part for part in data.split(b"/* --- ")[1:]]
note = "Проверено после ремонта".encode("cp1251") + b"\r\n"
text = b"\xef\xbb\xbf" + (runs[0] + note + runs[1]).decode("cp1251").encode("utf-8").replace(b"\r\n", b"\n")
cut = runs[2][:runs[2].index(b"\r\n350 ") + 2]
open(sys.argv[1], "wb").write(text + cut + runs[2] + runs[2])
PY
compare_stdout assess-flawed assess "$out/flawed-archive.txt" --nominal $nominal --json
compare_output protocol-flawed protocol "$out/flawed-archive.txt" --nominal $nominal -o
compare_output nominal-archive nominal tests/fixtures/report/archive_three_runs.txt --tolerance 10% --absolute 0.05 -o
compare_output nominal-two nominal tests/fixtures/report/full_report.txt tests/fixtures/report/assess_three_runs.txt \
    --tolerance 7.5% -o
compare_run nominal-run '[telv]\r\nTelvNum=12\r\n' --stages 1-6 --recording samples/telv_ovz.783 --nominal $nominal
# The three outcomes: stage 1 alone (incomplete, status 4), a run the
# operator stopped at a fixed burst (status 5, its archive assessed and
# printed with the cut cells not measured), a nominal file without rows,
# and a nominal file with an absolute part in seconds.
compare_run verdict-incomplete '[telv]\r\nTelvNum=12\r\n' --stages 1 --archive --nominal $nominal
export TELVBENCH_STOP_AT_BURST=40
compare_run verdict-stopped '[telv]\r\nTelvNum=12\r\n' --stages 1-5 --archive --nominal $nominal
unset TELVBENCH_STOP_AT_BURST
compare_stdout assess-stopped assess "$out/verdict-stopped.linux.archive/telv-12.txt" --nominal $nominal --json
compare_stdout assess-stopped-table assess "$out/verdict-stopped.linux.archive/telv-12.txt" --nominal $nominal
compare_output protocol-stopped protocol "$out/verdict-stopped.linux.archive/telv-12.txt" --nominal $nominal -o
compare_output plot-stopped plot "$out/verdict-stopped.linux.archive/telv-12.txt" --nominal $nominal -o
printf '[unit]\r\ntype = T\r\n' >"$out/no-rows.ini"
compare_stdout assess-no-rows assess tests/fixtures/report/full_report.txt --nominal "$out/no-rows.ini" --json
compare_output nominal-seconds nominal tests/fixtures/report/archive_three_runs.txt --tolerance 10% --absolute 0.05 \
    --absolute-time 0.005 -o

# COMTRADE written by convert: every revision and type, a .cfg with its
# .dat and a .cff, from every sample recording and COMTRADE fixture; the
# exit status and every file written must be the same (stdout names the
# paths, which differ).
compare_convert() {
    name=$1; ext=$2; shift 2
    cases=$((cases + 1))
    linux_rc=0; windows_rc=0
    rm -f "$out"/conv.*
    timeout 60 "$linux_tool" convert "$@" -o "$out/conv.linux.$ext" >/dev/null 2>&1 || linux_rc=$?
    timeout 60 wine "$windows_tool" convert "$@" -o "$out/conv.windows.$ext" >/dev/null 2>&1 </dev/null || windows_rc=$?
    if [ "$linux_rc" != "$windows_rc" ]; then
        echo "DIFFERENT exit status for convert $*: linux $linux_rc, windows $windows_rc"
        failures=$((failures + 1))
        return
    fi
    for part in $ext dat; do
        [ "$part" = dat ] && [ "$ext" = cff ] && continue
        if [ "$linux_rc" = 0 ] && { [ ! -s "$out/conv.linux.$part" ] ||
                                    ! cmp -s "$out/conv.linux.$part" "$out/conv.windows.$part"; }; then
            echo "DIFFERENT .$part written by convert $* ($name)"
            failures=$((failures + 1))
        fi
    done
}
for f in samples/telv_ovz.DAT samples/telv_ovz.783 samples/telv_ovz.TXT tests/fixtures/comtrade/*.cfg \
         tests/fixtures/comtrade/*.cff; do
    [ -f "$f" ] || continue
    for combo in 1999:binary:cfg 1999:ascii:cfg 2013:binary:cfg 2013:ascii:cfg 2013:binary32:cfg \
                 2013:float32:cfg 2013:binary:cff 2013:ascii:cff 2013:binary32:cff 2013:float32:cff; do
        rev=${combo%%:*}; rest=${combo#*:}; type=${rest%%:*}; ext=${rest#*:}
        compare_convert "${f##*/}-$rev-$type" "$ext" "$f" --rev "$rev" --type "$type"
    done
done
compare_convert bad-rev cfg samples/telv_ovz.DAT --rev 1999 --type float32

echo "compare-builds: $cases cases, $failures different"
[ "$failures" = 0 ]
