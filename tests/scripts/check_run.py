#!/usr/bin/python3
"""check_run.py: `telvbench run` against its contract.

    check_run.py contract TELVBENCH SOURCE_DIR SCRATCH_DIR
        help and version texts; bad arguments and bad unit descriptions
        (status 2, one line); a whole run with --json, its records worked
        out here from the unit description and the stage tables, its
        timing equal to `analyze --json` of the same recording, its report
        in the last-report file and the archive; a unit description or a
        profile that is no regular file refused at once (status 2); an
        output whose folder
        cannot take it refused before the run (status 2, naming the
        option); a report that cannot be written after all (status 1);
        plain status lines when stderr is no terminal.
    check_run.py terminal TELVBENCH SOURCE_DIR SCRATCH_DIR
        the run as a person sees it in a terminal (tmux): the live status
        line with its bar, Ctrl-C as the operator's stop (the report is
        still written and says so, status 5), and a second Ctrl-C (status 130, the
        report not written).
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import time

import check_support
from check_support import CLOCK, fail


def environment(scratch, **extra):
    return check_support.environment(scratch, **{"TELVBENCH_SIM_SPEED": "0", **extra})


def run(tool, args, env, timeout=120):
    return subprocess.run([tool] + args, env=env, capture_output=True, timeout=timeout)


# --- The test's own model of a run on a unit with flat pickups -------------

STAGE1 = [(50, 7000, 25000, 150)]
STAGE4_START, STAGE_END, STAGE_STEP = int(12000 * 1.414213562373), int(50000 * 1.414213562373), int(100 * 1.414213562373)


def first_at_or_above(start, end, step, pickup, limit):
    a = start
    while a <= end and a <= limit:
        if a >= pickup:
            return a
        a += step
    return 0


def expected_records(pickups):
    """Default calibration, unit gain 1: the unit sees the amplitude. The
    pickups lie mid-step, so sampling cannot move a trip."""
    records = []
    for freq, start, end, step in STAGE1:
        trips = [first_at_or_above(start, end, step, pickups[o], 32768) for o in range(4)]
        last = max(trips) if all(trips) else end
        uo = first_at_or_above(start, last, step, pickups[4], 32768)
        records.append({"kind": 1, "frequency": freq, "trip3IoPos": trips[0], "trip3IoNeg": trips[1],
                        "trip3UoPos": trips[2], "trip3UoNeg": trips[3], "trip3Uo": uo})
    # Stage 4: the left channel is silent; 3Io+ and 3Io- are on the left.
    uo = first_at_or_above(STAGE4_START, STAGE_END, STAGE_STEP, pickups[4], 32768)
    last = uo if uo else 32768
    right = [first_at_or_above(STAGE4_START, last, STAGE_STEP, pickups[o], 32768) for o in (2, 3)]
    records.append({"kind": 2, "frequency": 50, "trip3IoPos": 0, "trip3IoNeg": 0,
                    "trip3UoPos": right[0], "trip3UoNeg": right[1], "trip3Uo": uo})
    return records


def contract(tool, source, scratch):
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    env = environment(scratch)

    # Help and version.
    for args in (["--help"], ["run", "--help"], ["tone", "--help"], ["analyze", "--help"]):
        r = run(tool, args, env)
        if r.returncode != 0 or b"example" not in r.stdout:
            fail("%s: status %d, no example in its help" % (args, r.returncode))
    r = run(tool, ["--version"], env)
    with open(os.path.join(source, "resources", "version.h")) as header:
        release = header.read().split('TELV_VERSION_RELEASE "')[1].split('"')[0]
    if r.returncode != 0 or r.stdout.decode().strip() != "telvbench " + release:
        fail("--version printed %r" % r.stdout)

    # Bad arguments: status 2, one line on stderr, nothing on stdout.
    recording = os.path.join(source, "samples", "telv_ovz.783")
    bad = [
        ["--stages"], ["--stages", "7"], ["--stages", "0"], ["--stages", "3-1"], ["--stages", "1,,2"],
        ["--stages", "1", "--stages", "2"], ["--stages", "6"], ["--recording", recording, "--stages", "1"],
        ["--speed", "-1"], ["--speed", "fast"], ["--device", "123456789012"], ["--loud"],
        ["--recording", os.path.join(scratch, "missing.783")],
        ["--recording", os.path.join(source, "samples", "README.md")],
        ["--unit", os.path.join(scratch, "missing.ini")],
    ]
    for args in bad:
        r = run(tool, ["run"] + args, env)
        lines = [l for l in r.stderr.decode("utf-8", "replace").splitlines() if l.startswith("telvbench")]
        if r.returncode != 2 or len(lines) != 1 or r.stdout:
            fail("run %s: status %d, stderr %r" % (args, r.returncode, r.stderr))

    # A recording that cannot be opened is refused with the system's
    # reason, as analyze gives it, in one line of the tool's own (the
    # window's message box is not printed as it stands).
    os.mkdir(os.path.join(scratch, "folder.783"))
    os.mkfifo(os.path.join(scratch, "fifo.783"))
    with open(os.path.join(scratch, "locked.783"), "wb") as f:
        f.write(b".DT1" + bytes(60))
    os.chmod(os.path.join(scratch, "locked.783"), 0)
    # File permissions do not hold for root: that case runs as nobody.
    nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
    for name, reason, prefix in (
            ("folder.783", "not a regular file: a folder, a device or a pipe", []),
            ("fifo.783", "not a regular file: a folder, a device or a pipe", []),
            ("missing.783", "cannot open it: No such file or directory", []),
            ("locked.783", "cannot open it: Permission denied", nobody),
            ("notes.wav", "the extension is none of .dat, .783, .txt, .cfg, .cff", [])):
        path = os.path.join(scratch, name)
        if name == "notes.wav":
            with open(path, "wb") as f:
                f.write(bytes(100))
        r = subprocess.run(prefix + [tool, "run", "--recording", path], env=env, capture_output=True, timeout=60)
        err = r.stderr.decode("utf-8", "replace")
        want = "telvbench run: --recording %s: refused (%s)\n" % (path, reason)
        if r.returncode != 2 or err != want or r.stdout:
            fail("run --recording %s: status %d, stderr %r, wanted %r" % (name, r.returncode, err, want))

    # A recording whose data cannot back its header is refused when stage 6
    # reads it: the run ends, and says why once, in its own words.
    claims = os.path.join(scratch, "claims.DAT")
    par = bytearray(250)
    par[0:16] = b"2571090,1618190\0"
    struct.pack_into("<HiIf", par, 48, 8, 67108863, 0, 100.0)
    struct.pack_into("<d", par, 130, 10.0)
    with open(os.path.join(scratch, "claims.par"), "wb") as f:
        f.write(par)
    with open(claims, "wb") as f:
        f.write(bytes(16))
    r = run(tool, ["run", "--stages", "6", "--recording", claims], env)
    said = [l for l in r.stderr.decode("utf-8", "replace").splitlines() if l.startswith("telvbench") or ": " in l]
    want = ("telvbench run: stage 6: %s: refused (the header asks for 536870904 samples (channels 8 x "
            "samplesPerChannel 67108863); its 16 bytes of data hold at most 8); the report has no times" % claims)
    if r.returncode != 0 or said != [want] or "Диагностик ТЕЛВ 0.9: " in r.stderr.decode("utf-8", "replace"):
        fail("stage 6 refusing its recording: status %d, stderr lines %r" % (r.returncode, said))

    # A malformed unit description is refused with the line that is wrong.
    unit = os.path.join(scratch, "bad.ini")
    with open(unit, "w") as f:
        f.write("[bench]\ngain = 1\n\n[3Io+]\npickup = 50:abc\n")
    r = run(tool, ["run", "--unit", unit], env)
    if r.returncode != 2 or ("bad.ini:5:" not in r.stderr.decode()):
        fail("bad unit: status %d, stderr %r" % (r.returncode, r.stderr))

    # --check reads the unit as a run would and runs nothing: no status
    # line, no report.
    good = os.path.join(scratch, "check.ini")
    with open(good, "w") as f:
        f.write("[bench]\ngain = 1\n[3Uo]\nchannel = right\npickup = 50:20000\n")
    for args, status, out, err in (
            (["--unit", unit], 2, "", "bad.ini:5:"),
            (["--unit", good, "--stages", "4"], 0, "pickups for 1 of the 5 outputs", ""),
            ([], 0, "the built-in unit", ""),
            (["--unit", os.path.join(scratch, "missing.ini")], 2, "", "missing.ini"),
            (["--stages", "7"], 2, "", "--stages"),
            # Every file the run reads and every place it writes.
            (["--nominal", os.path.join(scratch, "missing-nominal.ini")], 2, "", "missing-nominal.ini"),
            (["--nominal", scratch], 2, "", scratch),
            (["--stages", "6", "--recording", os.path.join(scratch, "missing.783")], 2, "",
             "missing.783: refused (cannot open it: No such file or directory)"),
            (["--plot", os.path.join(scratch, "no-folder", "x.svg")], 2, "",
             "its folder '%s' cannot be written (No such file or directory)" % os.path.join(scratch, "no-folder")),
            (["--protocol", scratch], 2, "", "--protocol '%s' is a folder" % scratch),
            (["--report", os.path.join(scratch, "no-folder", "r.txt")], 2, "", "--report '"),
            (["--archive"], 2, "", "the archive folder 'C:\\' cannot be used"),
            (["--device", "12/3"], 2, "", "--device: '12/3' holds a character"),
            (["--plot", os.path.join(scratch, "fine.svg"), "--report", os.path.join(scratch, "r.txt")], 0,
             "the report goes to '%s'" % os.path.join(scratch, "r.txt"), "")):
        r = run(tool, ["run", "--check"] + args, env)
        o, e = r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")
        if r.returncode != status or out not in o or err not in e or bool(o) == bool(e) or \
                len((o + e).splitlines()) != 1:
            fail("run --check %s: status %d, stdout %r, stderr %r" % (args, r.returncode, o, e))

    # What is no regular file is never read as a unit description or a
    # profile (a FIFO would hold the tool waiting for a writer, a device
    # would not end, and the profile would be written over): refused at
    # once, status 2, naming it, with --check and without.
    fifo = os.path.join(scratch, "fifo.ini")
    os.mkfifo(fifo)
    not_regular = "not a regular file (a FIFO, a device or a folder)"
    for extra, args, said in (
            ({}, ["--unit", fifo], "--unit %s: not a regular file (a FIFO or a device), not a unit description"
             % fifo),
            ({}, ["--unit", scratch], "--unit %s: a folder, not a unit description" % scratch),
            ({"TELVBENCH_PROFILE": fifo}, [], "the profile '%s' is %s" % (fifo, not_regular)),
            ({"TELVBENCH_PROFILE": scratch}, [], "the profile '%s' is %s" % (scratch, not_regular)),
            ({"TELVBENCH_PROFILE": os.devnull}, [], "the profile '%s' is %s" % (os.devnull, not_regular))):
        for check in (["--check"], ["--stages", "4"]):
            r = run(tool, ["run"] + check + args, environment(scratch, **extra), timeout=20)
            if r.returncode != 2 or r.stdout or r.stderr.decode("utf-8", "replace") != "telvbench run: %s\n" % said:
                fail("run %s %s (%s): status %d, stderr %r" % (check, args, extra, r.returncode, r.stderr))

    # A whole run with --json on a unit of our own.
    pickups = [10075, 10225, 9925, 10375, 20050]
    unit = os.path.join(scratch, "unit.ini")
    with open(unit, "w") as f:
        f.write("[bench]\ngain = 1.0\n")
        for name, channel, p in zip(["3Io+", "3Io-", "3Uo+", "3Uo-", "3Uo"],
                                    ["left", "left", "right", "right", "right"], pickups):
            f.write("[%s]\nchannel = %s\npickup = 50:%d\n" % (name, channel, p))
    archive_dir = os.path.join(scratch, "archive dir")
    os.makedirs(archive_dir)
    r = run(tool, ["run", "--stages", "1,4,6", "--recording", recording, "--unit", unit, "--json",
                   "--archive", "--save-dir", archive_dir, "--device", "5"], env)
    if r.returncode != 0:
        fail("json run: status %d, stderr %r" % (r.returncode, r.stderr))
    result = json.loads(r.stdout.decode("utf-8"))
    if result["records"] != expected_records(pickups):
        fail("records %s, expected %s" % (result["records"], expected_records(pickups)))
    analysed = json.loads(run(tool, ["analyze", recording, "--json"], env).stdout)
    if result["timing"] != analysed["results"]:
        fail("timing %s differs from analyze %s" % (result["timing"], analysed["results"]))
    archive = os.path.join(archive_dir, "telv-5.txt")
    if result["reportPath"] != archive:
        fail("reportPath %r, expected the archive %r" % (result["reportPath"], archive))
    last = os.path.join(os.path.dirname(os.path.abspath(tool)), "telvbench.txt")
    with open(last, "rb") as f:
        report = f.read()
    with open(archive, "rb") as f:
        if f.read() != report:
            fail("the archive does not hold the last report")
    text = report.decode("cp1251")
    if "\r\n" not in text or "№ 5 от 22.12.2026" not in text or "[10:15:30]" not in text:
        fail("the report's header: %r" % text[:120])
    if "10.150\t10.300\t10.000\t10.450" not in text or "\r\n3) " not in text:
        fail("the report's rows: %r" % text)
    err = r.stderr.decode("utf-8")
    if "\r" in err or "\x1b" in err:
        fail("control characters on a stderr that is no terminal")
    if "Хар-ка Чувствительности ВЧС (50 Гц) | 50 |" not in err:
        fail("no plain status lines: %r" % err[:300])

    # Without --stages a run makes stages 1 to 5: eleven characteristic
    # records and the two threshold records, and section 2 of the report
    # has their two rows.
    r = run(tool, ["run", "--unit", unit, "--json"], env)
    if r.returncode != 0:
        fail("run without --stages: status %d, stderr %r" % (r.returncode, r.stderr[-300:]))
    records = json.loads(r.stdout.decode("utf-8"))["records"]
    plan = [(1, f) for f in (50, 150, 251, 350, 450, 1000, 2000, 3000, 4000, 7000, 10000)] + [(2, 50), (2, 50)]
    if [(x["kind"], x["frequency"]) for x in records] != plan:
        fail("run without --stages: records %r" % records)
    with open(last, "rb") as f:
        text = f.read().decode("cp1251")
    section2 = text.split("Freq\\U  \t3Uo\r\n")[-1].split("\r\n\r\n")[0].split("\r\n")
    if "2) " not in text or len(section2) != 2 or not all(l.startswith("50 Гц") for l in section2):
        fail("run without --stages: section 2 rows %r" % section2)
    if "Диагностик ТЕЛВ 0.9: " in r.stderr.decode("utf-8"):
        fail("a window's message box on stderr: %r" % r.stderr)

    # The plain run prints the report and where it went; a range of one
    # stage is that stage.
    r = run(tool, ["run", "--stages", "4-4"], env)
    out = r.stdout.decode("utf-8")
    if r.returncode != 0 or "Порог чувствительности" not in out or ("Report: " + last) not in out:
        fail("plain run: status %d, stdout %r" % (r.returncode, out[-300:]))

    # An archive folder that is none is refused before the run, naming the
    # folder and how to set it.
    missing = os.path.join(scratch, "no", "such")
    r = run(tool, ["run", "--stages", "4", "--archive", "--save-dir", missing], env)
    err = r.stderr.decode("utf-8")
    if r.returncode != 2 or r.stdout or ("the archive folder '%s' cannot be used (No such file or directory); "
                                         "give --save-dir FOLDER or set SaveDir" % missing) not in err or \
            "Порог" in err:
        fail("unusable archive folder: status %d, stderr %r" % (r.returncode, r.stderr))

    # Every file the run writes whose place cannot take it is refused before
    # any tone, as the archive's folder is: status 2, one line naming the
    # option, the folder and the system's reason, no status line.
    no_folder = os.path.join(scratch, "no-folder")
    for option, path, said in (
            ("--report", os.path.join(no_folder, "r.txt"), "its folder '%s' cannot be written (No such file or "
                                                           "directory)" % no_folder),
            ("--plot", os.path.join(no_folder, "x.svg"), "its folder '%s' cannot be written (No such file or "
                                                         "directory)" % no_folder),
            ("--protocol", os.path.join(no_folder, "p.html"), "its folder '%s' cannot be written (No such file or "
                                                              "directory)" % no_folder),
            ("--plot", scratch, None),
            ("--protocol", os.path.join(archive_dir, "telv-5.txt", "p.html"),
             "its folder '%s' cannot be written (Not a directory)" % archive),
    ):
        r = run(tool, ["run", "--stages", "4", option, path], env)
        err = r.stderr.decode("utf-8", "replace")
        want = "telvbench run: %s '%s' is a folder\n" % (option, path) if said is None else \
            "telvbench run: %s '%s': %s\n" % (option, path, said)
        if r.returncode != 2 or r.stdout or err != want:
            fail("run %s %s: status %d, stderr %r" % (option, path, r.returncode, err[-300:]))

    # A report that cannot be written after all (its temporary file's place
    # taken by a folder): status 1, its path and the system's reason once,
    # and no Report: line nor reportPath for it.
    for extra in ([], ["--json"]):
        report = os.path.join(scratch, "taken", "report.txt")
        os.makedirs(report + ".tmp", exist_ok=True)
        r = run(tool, ["run", "--stages", "4", "--report", report] + extra, env)
        err, out = r.stderr.decode("utf-8"), r.stdout.decode("utf-8")
        said = [l for l in err.splitlines() if l.startswith("telvbench") or "не удалось" in l]
        if r.returncode != 1 or said != ["telvbench run: cannot write the report '%s': Is a directory"
                                         % report] or "Report:" in out or \
                (extra and json.loads(out)["reportPath"] is not None):
            fail("unwritable report %r: status %d, stdout %r, stderr lines %r" % (extra, r.returncode, out[-200:],
                                                                               said))
    # A calibration text of the profile that is not a positive whole number
    # is refused before the run, naming the key; so is a profile whose
    # folder is missing, which is not made.
    for key, value in (("Ue", "0"), ("Ue50", "abc"), ("Uu50", "-3")):
        profile = os.path.join(scratch, "calibration.ini")
        with open(profile, "w") as f:
            f.write("[telv]\r\n%s=%s\r\n" % (key, value))
        r = run(tool, ["run", "--stages", "1"], environment(scratch, TELVBENCH_PROFILE=profile))
        err = r.stderr.decode("utf-8")
        if r.returncode != 2 or r.stdout or "the profile's %s is '%s'" % (key, value) not in err or "(5%)" in err:
            fail("calibration %s=%s: status %d, stderr %r" % (key, value, r.returncode, err))
    missing = os.path.join(scratch, "no-profile-folder")
    r = run(tool, ["analyze", recording], environment(scratch, TELVBENCH_PROFILE=os.path.join(missing, "p.ini")))
    if r.returncode != 2 or "the profile's folder '%s' does not exist" % missing not in r.stderr.decode() or \
            os.path.exists(missing):
        fail("a profile in a missing folder: status %d, stderr %r" % (r.returncode, r.stderr))

    # Stage 6 on a recording it accepts but cannot analyse says why the
    # timing section is empty.
    empty = os.path.join(scratch, "empty.DAT")
    with open(empty, "wb"):
        pass
    shutil.copy(os.path.join(source, "samples", "telv_ovz.par"), os.path.join(scratch, "empty.par"))
    r = run(tool, ["run", "--stages", "6", "--recording", empty], env)
    said = [l for l in r.stderr.decode("utf-8", "replace").splitlines() if l.startswith("telvbench")]
    if r.returncode != 0 or said != ["telvbench run: stage 6: %s: no analysis: the samples did not load (no data "
                                     "after the header, or a read that fell short)" % empty,
                                     "telvbench run: stage 6: the report has no times"]:
        fail("stage 6 without analysis: status %d, stderr lines %r" % (r.returncode, said))
    print("run contract: all checks passed")


# --- In a terminal ------------------------------------------------------------

class Terminal:
    def __init__(self, scratch, name):
        self.socket = "telvbench-test-%d-%s" % (os.getpid(), name)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True, timeout=20)

    def start(self, command):
        r = self.tmux("new-session", "-d", "-x", "160", "-y", "50", command)
        if r.returncode != 0:
            fail("tmux: %r" % r.stderr)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-J", "-S", "-2000").stdout.decode("utf-8", "replace")

    def wait_for(self, text, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            screen = self.screen()
            if text in screen:
                return screen
            time.sleep(0.05)
        fail("%r did not appear within %d s; the screen:\n%s" % (text, seconds, self.screen()))

    def close(self):
        self.tmux("kill-server")


def terminal(tool, source, scratch):
    if not shutil.which("tmux"):
        fail("tmux is needed (scripts/setup-debian.sh installs it)")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    env = environment(scratch)
    exports = " ".join("%s='%s'" % (k, env[k]) for k in ("TELVBENCH_PROFILE", "TELVBENCH_SIM_CLOCK", "LANG"))

    # One Ctrl-C: the run winds down, its report is still written and says
    # so, and the status is the stopped run's 5.
    t = Terminal(scratch, "stop")
    try:
        t.start("env %s %s run --stages 1,4 --speed 1; echo EXIT=$?; sleep 120" % (exports, tool))
        screen = t.wait_for("пауза", 30)
        if "Хар-ка Чувствительности ВЧС (50 Гц)" not in screen or "%" not in screen or "[" not in screen:
            fail("no live status line with its bar:\n" + screen)
        t.tmux("send-keys", "C-c")
        t.wait_for("stopping", 20)
        screen = t.wait_for("EXIT=", 60)
        if "EXIT=5" not in screen or "Report: " not in screen or "Порог чувствительности" not in screen or \
                "Проверка прервана оператором на этапе 1" not in screen:
            fail("after one Ctrl-C:\n" + screen)
    finally:
        t.close()

    # Two Ctrl-C: leaves at once, without the report. The first stop comes
    # in a pause, which still runs out (15 s at this speed) before the run
    # winds down, so the second one always finds the run winding down.
    t = Terminal(scratch, "leave")
    try:
        t.start("env %s %s run --stages 1,4 --speed 0.2; echo EXIT=$?; sleep 120" % (exports, tool))
        t.wait_for("пауза", 30)
        t.tmux("send-keys", "C-c")
        t.wait_for("stopping", 20)
        t.tmux("send-keys", "C-c")
        screen = t.wait_for("EXIT=", 20)
        if "EXIT=130" not in screen or "the report was not written" not in screen:
            fail("after two Ctrl-C:\n" + screen)
    finally:
        t.close()
    print("run in a terminal: all checks passed")


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("contract", "terminal"):
        print(__doc__)
        return 2
    mode, tool, source, scratch = sys.argv[1:]
    (contract if mode == "contract" else terminal)(os.path.abspath(tool), source, scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
