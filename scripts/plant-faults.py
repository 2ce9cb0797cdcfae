#!/usr/bin/python3
"""plant-faults.py: how many planted faults the native tests catch.

    scripts/plant-faults.py [--only N,M,...] [--scratch DIR] [--log FILE]
    scripts/plant-faults.py --list [--only N,M,...]

Each fault below is one realistic slip (an off-by-one, a comparison turned,
a wrong index or constant, a dropped line) in one source file. For each in
turn the script writes it into a scratch worktree of the current commit
(DIR, default /work/mut-scratch, made with `git worktree add --detach`),
builds the `linux` preset there incrementally, runs its ctest (-j4, without
the real sound path's test, label "sound"), records "killed" when a test
fails (or the build fails: "stillborn", not counted) and "survived"
otherwise, and puts the file back. It prints one line a fault and the kill
rate; the survivors are for a person to judge (harmless, or a test to add).
A fault whose file is gone or whose text no longer occurs exactly once is
"not applicable": it is named, not counted, and the others go on. --list
builds and runs nothing: it prints each fault and whether it plants in the
current checkout, and exits 1 when one does not.

This is a measurement, not a test: nothing here runs in CI.
"""

import argparse
import os
import subprocess
import sys
import time

# (file, the text as it stands (must occur exactly once), the slip, what it is)
FAULTS = [
    # run/
    ("run/sweep.cpp", "if ((kept & RF_TRIP4_MASK) == RF_TRIP4_MASK)", "if (kept & RF_TRIP4_MASK)",
     "any one trip ends a characteristic frequency"),
    ("run/sweep.cpp", "        if (next > runState.amplitudeEnd)\n            break;",
     "        if (next >= runState.amplitudeEnd)\n            break;", "threshold end amplitude not played"),
    ("run/sweep.cpp", "runState.progress += 5;", "runState.progress += 10;", "progress step"),
    ("run/sweep.cpp", "PlatformSleep(3000);", "PlatformSleep(300);", "pause before a frequency"),
    ("run/sweep.cpp", "    return static_cast<int32_t>(q);", "    return static_cast<int32_t>(q + 0.5);",
     "latch over gain rounded"),
    ("run/sweep.cpp", "record.trip3UoPos = runState.trip3UoPos.load();",
     "record.trip3UoPos = runState.trip3UoNeg.load();", "wrong latch into a record"),
    ("run/sweep.cpp", "        if (!(kept & RF_RUNNING))\n            return;", "",
     "a stop no longer ends the frequency"),
    ("run/monitor.cpp", "if (count <= 1)", "if (count < 1)", "latch counts to one only"),
    ("run/monitor.cpp", "if (!(status & STATUS_3UO_POS))", "if (!(status & STATUS_3UO_NEG))",
     "copy-paste of a status bit"),
    ("run/monitor.cpp", "if (status & STATUS_3IO_NEG)", "if (!(status & STATUS_3IO_NEG))",
     "3Io- bit's sense inverted"),
    ("run/driver.cpp", "{RF_STAGE_HF1K,   45, -1},", "{RF_STAGE_HF1K,   40, -1},", "announced position"),
    ("run/driver.cpp", "    case 4: ThresholdSweep(6000, 50000, 100, 88200); break;",
     "    case 4: ThresholdSweep(6000, 50000, 100, 0); break;", "selective stage without its left burst"),
    # recording/
    ("recording/bench_data.cpp", "int64_t k = filled > i ? (filled - i + c.channels - 1) / c.channels : 0;",
     "int64_t k = filled > i ? (filled - i) / c.channels : 0;", "zero fill one sample early"),
    ("recording/format_txt.cpp", "    if (textEnd - p <= 10)", "    if (textEnd - p < 10)",
     "text line length rule"),
    ("recording/format_txt.cpp", "    if (line >= c.n)\n        return;", "    if (line > c.n)\n        return;",
     "one text line past the samples"),
    ("recording/recording_common.cpp", "if (!(value > -32769.0 && value < 32768.0))",
     "if (!(value > -32769.0 && value <= 32768.0))", "sample range end"),
    ("recording/format_txt.cpp", "recording.dataOffset = static_cast<int32_t>(marker - headerBuffer) + 5;",
     "recording.dataOffset = static_cast<int32_t>(marker - headerBuffer) + 4;", "text data offset"),
    ("recording/format_783.cpp", "recording.channels = LoadU16LE(h + 12);", "recording.channels = LoadU16LE(h + 10);",
     ".783 channel field offset"),
    ("recording/bench_data.cpp", "const int64_t firstLine = i == 0 ? 0 : feedsBefore + 1;",
     "const int64_t firstLine = i == 0 ? 0 : feedsBefore;", "slice's first line index"),
    ("recording/bench_data.cpp", "int slices = 4 * workers < READ_SLICES_MAX ? 4 * workers : READ_SLICES_MAX;",
     "int slices = 2 * workers < READ_SLICES_MAX ? 2 * workers : READ_SLICES_MAX;", "slices per thread"),
    ("recording/timing.cpp", "    const int32_t t = (2 * c) / 5;", "    const int32_t t = (2 * c + 4) / 5;",
     "binarising threshold rounded up"),
    ("recording/timing.cpp", "    StartOZZ = first + 1;", "    StartOZZ = first;", "StartOZZ one early"),
    ("recording/timing.cpp", "    const int32_t thr2 = e + 69;", "    const int32_t thr2 = e + 96;",
     "EndOZZ threshold constant"),
    ("recording/timing.cpp", "            p += 1000;", "            p += 100;", "quiet-window stride"),
    ("recording/timing.cpp", "while (Okno <= 4 && q > 0)", "while (Okno < 4 && q > 0)", "Okno search bound"),
    ("recording/timing.cpp", ": StartOZZ / 2;", ": StartOZZ / 3;",
     "EndOVZ2 lower bound"),
    # report/
    ("report/report.cpp", 'return AppendText("\\t%2.3f", static_cast<double>(value) / 1000.0);',
     'return AppendText("\\t%2.2f", static_cast<double>(value) / 1000.0);', "volt cell decimals"),
    ("report/report.cpp", "    if (frequency < 1000)\n        AppendText(\"  \");",
     "    if (frequency <= 1000)\n        AppendText(\"  \");", "row padding at 1000 Hz"),
    ("report/report.cpp", "    return TruncToInt32(rms);", "    return static_cast<int32_t>(rms + 0.5f);",
     "threshold RMS rounded"),
    ("report/report.cpp", "               start.day, start.month, start.year, PlatformBenchIsSimulated()",
     "               start.month, start.day, start.year, PlatformBenchIsSimulated()", "day and month swapped"),
    ("report/report.cpp", "if (n == 0 || dir[n - 1] != separator)", "if (n > 0 && dir[n - 1] != separator)",
     "archive in an empty folder text"),
    ("report/report.cpp", "if (c < 0x20 || c == 0x7F || std::strchr(\"/\\\\:*?\", c))",
     "if (c < 0x20 || std::strchr(\"/\\\\:*?\", c))", "DEL allowed in an archive name"),
    ("report/report.cpp", 'std::fopen(reportPath, "ab")', 'std::fopen(reportPath, "wb")', "archive rewritten, not appended"),
    ("report/report.cpp", "    AppendSeconds(OVZ31);\n    AppendSeconds(OVZ32);",
     "    AppendSeconds(OVZ32);\n    AppendSeconds(OVZ31);", "two time cells swapped"),
    # pictures/
    ("report/report_runs.cpp", "*value = negative ? whole * scale - frac : whole * scale + frac;",
     "*value = whole * scale + frac;", "negative cell's decimals"),
    ("pictures/plot_report.cpp", "[](const CharacteristicRow& x, const CharacteristicRow& y) { return x.frequency < y.frequency; }",
     "[](const CharacteristicRow& x, const CharacteristicRow& y) { return x.frequency > y.frequency; }",
     "rows sorted the wrong way"),
    ("report/report_runs.cpp", "    if (value < 1000) {\n        if (s.compare(i, 2, \"  \") != 0)",
     "    if (value <= 1000) {\n        if (s.compare(i, 2, \"  \") != 0)", "row padding read at 1000 Hz"),
    ("pictures/plot_report.cpp", "    return static_cast<int>(800 * (count - 1 - i) / count);",
     "    return static_cast<int>(600 * (count - 1 - i) / count);", "paleness constant"),
    ("report/report_runs.cpp", "    for (int n = 0; n < last; n++) {", "    for (int n = 0; n <= last; n++) {",
     "--last keeps one run too many"),
    ("pictures/plot_recording.cpp", "    return k * n / columns;", "    return k * (n / columns);", "column start"),
    ("pictures/plot_recording.cpp", "SvgNumber(b2, mid - c.lo[i] * scale)", "SvgNumber(b2, mid + c.lo[i] * scale)",
     "envelope minima mirrored"),
    ("pictures/plot_recording.cpp", "(most > t ? 2 : 0)", "(most >= t ? 2 : 0)", "state threshold"),
    ("pictures/plot_recording.cpp", "        if (c.roles[r] == ch)\n            timedRole = r - 1;",
     "        if (c.roles[r] == ch)\n            timedRole = r;", "state of the wrong role"),
    ("cli/cli_run.cpp", "            if (*p < '1' || *p > '6' || *p - '0' < first)",
     "            if (*p < '1' || *p > '6' || *p - '0' <= first)", "stage range of one refused"),
    ("cli/cli_run.cpp", "        for (int s = first; s <= last; s++)", "        for (int s = first; s < last; s++)",
     "stage range's last left out"),
    ("cli/cli_common.cpp", "{\"StartOkno\", &StartOkno},", "{\"StartOkno\", &StartOVZ4},", "JSON result"),
    # platform/sim/
    ("platform/sim/unit_model.cpp", "level.frequency = 44100.0 * (crossings - 1) / (2.0 * (last - first));",
     "level.frequency = 44100.0 * crossings / (2.0 * (last - first));", "frequency from crossings"),
    ("platform/sim/unit_model.cpp", "        const int magnitude = s < 0 ? -s : s;", "        const int magnitude = s;",
     "negative samples not heard"),
    ("platform/sim/unit_model.cpp", "    int start = position - UNIT_WINDOW;", "    int start = position - UNIT_WINDOW / 2;",
     "window length"),
    ("platform/sim/unit_model.cpp", "!(f > output->frequency[output->points - 1])",
     "f < output->frequency[output->points - 1]", "equal frequencies accepted"),
    ("platform/sim/unit_model.cpp", "{0x40, 0x80, 0x20, 0x10, 0x08}", "{0x40, 0x80, 0x10, 0x20, 0x08}",
     "two status bits swapped"),
    ("platform/sim/unit_model.cpp", "    while (output->frequency[i] < frequency)", "    while (output->frequency[i] <= frequency)",
     "interpolation segment at a point"),
    # common/
    ("common/text.cpp", "    if (n >= size) {\n        std::memcpy(dst, src, size - 1);",
     "    if (n > size) {\n        std::memcpy(dst, src, size - 1);", "copy of a text exactly the size"),
    ("common/text.cpp", "    if (*p == '+' || *p == '-') {", "    if (*p == '-') {", "leading plus"),
    ("common/text.cpp", "        if (x >= 'A' && x <= 'Z')", "        if (x >= 'A' && x < 'Z')", "case of Z"),
    ("common/text.cpp", "            cp = 0x0410 + (*p - 0xC0);", "            cp = 0x0400 + (*p - 0xC0);",
     "Cyrillic code points"),
    ("common/text.cpp", "        return static_cast<unsigned char>(c - 0xF0 + 0xE0);   /* р..я */",
     "        return static_cast<unsigned char>(c - 0xF0 + 0xD0);   /* р..я */", "code page 866 р..я"),
    ("common/result_table.cpp", "    if (index < 0 || index >= RESULT_RECORD_COUNT)\n        return 0;\n    const unsigned char* p",
     "    if (index < 0 || index > RESULT_RECORD_COUNT)\n        return 0;\n    const unsigned char* p",
     "one record past the table"),
    ("common/bytes.h", "    p[2] = static_cast<unsigned char>((value >> 16) & 0xFF);",
     "    p[2] = static_cast<unsigned char>((value >> 8) & 0xFF);", "byte order"),
    # A second batch, written after the first had been measured.
    ("report/report_runs.cpp", "if ((i == 2 || i == 5) ? c != ':' : !IsDigit(c))",
     "if ((i == 2 || i == 4) ? c != ':' : !IsDigit(c))", "clock's second colon"),
    ("report/report_runs.cpp", "raw.back() == '\\t' || raw.back() == '\\r'", "raw.back() == '\\t'",
     "a line keeps the CR of its line end"),
    ("pictures/svg.cpp", "        c = c + (255 - c) * static_cast<unsigned>(permille) / 1000;",
     "        c = c + (254 - c) * static_cast<unsigned>(permille) / 1000;", "paling towards white"),
    ("recording/format_783.cpp", "    recording.samplesPerChannel = LoadS32LE(h + 26);",
     "    recording.samplesPerChannel = LoadS32LE(h + 22);", ".783 sample count offset"),
    ("recording/format_txt.cpp", "    return at ? ParseLeadingInt32(at + std::strlen(key)) : 0;",
     "    return at ? ParseLeadingInt32(at + std::strlen(key) - 1) : 0;", ".TXT key value start"),
    ("report/report.cpp", '    return AppendText("%f  ", seconds);', '    return AppendText("%f ", seconds);',
     "time cell's blanks"),
    ("run/port.cpp", "    int32_t value = kPortIdle;", "    int32_t value = 0;", "closed port's idle status"),
    ("run/sweep.cpp", "    return !(RoundToFloat(v) > kSampleLimit);", "    return RoundToFloat(v) <= kSampleLimit;",
     "a not-a-number quotient stops the sweep"),
    ("common/run_state.h", "inline uint32_t RunFlagOfCheckbox(int id) { return 1u << (id - 6992); }",
     "inline uint32_t RunFlagOfCheckbox(int id) { return 1u << (id - 6993); }", "check box's flag bit"),
    ("platform/sim/ini_text.h", "    return text.substr(a, b - a + 1);", "    return text.substr(a, b - a);",
     "trim drops a character"),
    ("platform/sim/unit_model.cpp", "        if (text.size() > (1u << 20)) {", "        if (text.size() > (1u << 10)) {",
     "unit description size limit"),
    # A third batch: the protocol's figures, the bands, the drift view, the
    # medians and the JSON writer, each with a test written for it.
    ("pictures/protocol.cpp", "page->cellsOut = a ? a->outOfBand : 0;", "page->cellsOut = a ? a->notMeasured : 0;",
     "counts line: not measured as out of band"),
    ("pictures/protocol.cpp", 'd < 0 ? "-" : d > 0 ? "+" : ""', 'd > 0 ? "+" : ""', "negative deviation's sign"),
    ("pictures/plot_report.cpp", "band.hasUpper ? YOf(a, static_cast<double>(band.upper) / 1000.0) : kTop,",
     "band.hasUpper ? YOf(a, static_cast<double>(band.upper) / 1000.0) : kTop + kHeight,",
     "one-sided band shaded on the failing side"),
    ("pictures/plot_drift.cpp", "bin.lo = bin.count ? std::min<int64_t>(bin.lo, value) : value;",
     "bin.lo = bin.count ? std::max<int64_t>(bin.lo, value) : value;", "drift envelope's minimum"),
    ("pictures/plot_drift.cpp", "fails |= Add(&lane", "fails += Add(&lane", "drift view counts runs by their cells"),
    ("verdict/nominal_make.cpp", "c->values[(c->values.size() - 1) / 2]", "c->values[c->values.size() / 2]",
     "median of an even count"),
    ("common/json.cpp", "if (c == '\"' || c == '\\\\') {", "if (c == '\"') {", "JSON backslash not escaped"),
]


def sh(args, cwd, timeout=900):
    return subprocess.run(args, cwd=cwd, capture_output=True, timeout=timeout)


def prepare(source, scratch):
    head = sh(["git", "rev-parse", "HEAD"], source).stdout.decode().strip()
    if not os.path.isdir(scratch):
        r = sh(["git", "worktree", "add", "--detach", scratch, head], source)
        if r.returncode != 0:
            sys.exit("git worktree add: %s" % r.stderr.decode())
    else:
        sh(["git", "checkout", "-q", "--detach", head], scratch)
        sh(["git", "checkout", "-q", "--", "."], scratch)
    for args in (["cmake", "--preset", "linux"], ["cmake", "--build", "--preset", "linux", "-j4"]):
        r = sh(["nice", "-n", "10"] + args, scratch)
        if r.returncode != 0:
            sys.exit("%s: %s" % (" ".join(args), r.stdout.decode()[-2000:]))
    r = sh(["nice", "-n", "10", "ctest", "--preset", "linux", "-j4", "-LE", "sound"], scratch)
    if r.returncode != 0:
        sys.exit("the tests fail without a planted fault:\n" + r.stdout.decode()[-3000:])
    return head


def why_not_planted(root, fault):
    """Why the fault cannot be planted in the tree at root, or None."""
    path, old = fault[0], fault[1]
    full = os.path.join(root, path)
    if not os.path.isfile(full):
        return "not applicable (no file %s)" % path
    with open(full, encoding="utf-8") as f:
        count = f.read().count(old)
    if count != 1:
        return "not applicable (the text occurs %d times)" % count
    return None


def try_fault(scratch, index, fault):
    path, old, new, what = fault
    reason = why_not_planted(scratch, fault)
    if reason:
        return reason, ""
    full = os.path.join(scratch, path)
    with open(full, encoding="utf-8") as f:
        text = f.read()
    try:
        with open(full, "w", encoding="utf-8") as f:
            f.write(text.replace(old, new))
        r = sh(["nice", "-n", "10", "cmake", "--build", "--preset", "linux", "-j4"], scratch)
        if r.returncode != 0:
            return "stillborn", ""
        r = sh(["nice", "-n", "10", "ctest", "--preset", "linux", "-j4", "-LE", "sound", "--timeout", "300"], scratch)
        failed = [l.strip() for l in r.stdout.decode("utf-8", "replace").splitlines()
                  if l.strip() and l.strip()[0].isdigit() and " - " in l]
        return ("killed" if r.returncode != 0 else "survived"), ", ".join(f.split(" - ")[1].split(" (")[0]
                                                                        for f in failed[:4])
    finally:
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", default="")
    ap.add_argument("--scratch", default="/work/mut-scratch")
    ap.add_argument("--log", default="")
    ap.add_argument("--list", action="store_true")
    a = ap.parse_args()
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    chosen = [int(x) for x in a.only.split(",") if x] or list(range(1, len(FAULTS) + 1))
    if a.list:
        missing = 0
        for n in chosen:
            reason = why_not_planted(source, FAULTS[n - 1])
            missing += reason is not None
            print("%2d %-9s %-28s %s" % (n, "not" if reason else "plants", FAULTS[n - 1][0],
                                         reason or FAULTS[n - 1][3]))
        print("%d faults, %d plant, %d not applicable" % (len(chosen), len(chosen) - missing, missing))
        return 1 if missing else 0
    head = prepare(source, a.scratch)
    log = open(a.log, "w") if a.log else None
    counts = {}
    for n in chosen:
        started = time.monotonic()
        outcome, tests = try_fault(a.scratch, n, FAULTS[n - 1])
        key = outcome.split(" ")[0]
        counts[key] = counts.get(key, 0) + 1
        line = "%2d %-9s %-28s %-45s %5.0fs %s" % (n, key, FAULTS[n - 1][0], FAULTS[n - 1][3],
                                                   time.monotonic() - started, tests)
        print(line, flush=True)
        if log:
            log.write(line + "\n")
            log.flush()
    killed, survived = counts.get("killed", 0), counts.get("survived", 0)
    summary = "commit %s: %d faults, %d killed, %d survived, %d stillborn, %d not applicable; kill rate %.1f %%" % (
        head[:10], len(chosen), killed, survived, counts.get("stillborn", 0), counts.get("not", 0),
        100.0 * killed / max(1, killed + survived))
    print(summary)
    if log:
        log.write(summary + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
