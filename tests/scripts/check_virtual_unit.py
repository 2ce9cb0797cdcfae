#!/usr/bin/python3
"""check_virtual_unit.py runs|program BUILD_DIR RUNS_DIR: the virtual
unit's runs under Wine (run by tests/virtual_unit/run-virtual-unit-tests.sh, which sets up
the display, the Wine prefix and the PulseAudio server in the
environment).

In a folder of its own, each run has virtual_unit_run.exe with the
virtual unit beside it as inpout32.dll and the test's unit as
telvunit.ini; the simulated bench's run of the same unit and calibration
(telvbench-cli.exe run --speed 0, copied into the folder) is the
reference. Every latch heard equals the reference's or, where the path's
latency explains it and for no more than a few of them, lies one step
above it (sound_units.Tally); the latency stays below one burst of the
stages measured (sound_units.latency_bound_ms); the channel order shows in stage 4, which plays the right
channel only; the report beside the program has a row for every record;
telvunit.log holds plausible figures and no dropout.
"""

import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_units  # noqa: E402
from check_support import fail  # noqa: E402


def wine(folder, args, env, timeout):
    """Runs a program under Wine in folder; its output goes through files,
    not pipes: the editor that a run opens at its end inherits them and
    would hold a pipe open after the program has ended."""
    name = os.path.splitext(args[0])[0]
    out_path = os.path.join(folder, name + ".stdout")
    err_path = os.path.join(folder, name + ".stderr")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        status = subprocess.run(["wine"] + args, cwd=folder, env=env, stdout=out, stderr=err,
                                stdin=subprocess.DEVNULL, timeout=timeout).returncode
    with open(out_path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    if status != 0:
        with open(err_path, "rb") as f:
            fail("wine %s in %s: status %d, stderr %s" % (args, folder, status,
                                                           f.read().decode("utf-8", "replace")[-800:]))
    return text


def log_figures(path):
    """telvunit.log as a dictionary of its "name values" lines."""
    if not os.path.exists(path):
        fail("no latency log %s" % path)
    figures = {}
    with open(path) as f:
        for line in f:
            name, _, value = line.strip().partition(" ")
            figures.setdefault(name, []).append(value)
    return figures


def check_no_dropouts(name, log):
    """A dropout (sound lost inside a burst's tone) fails the run: a gap in
    a tone can make the unit measure a wrong frequency and trip early. The
    log names each one: "dropout BURST AT_S SILENCE_MS"."""
    if int(log["dropouts"][0]) != 0:
        fail("%s: the sound path dropped out %s times: %s" % (
            name, log["dropouts"][0], "; ".join("burst %s, %s s into its tone, %s ms" % tuple(d.split())
                                                for d in log.get("dropout", []))))


def report_rows(path):
    """The frequencies of the report's table rows, in order."""
    with open(path, "rb") as f:
        text = f.read().decode("cp1251")
    return [int(m.group(1)) for m in re.finditer(r"^(\d+) Гц", text, re.M)]


def virtual_run(build, folder, write_unit, stages, calibration, env, timeout=300):
    """In a fresh folder: the reference run on the simulated bench and the
    run on the virtual unit, of the unit write_unit(path) describes (None:
    the built-in unit). Returns (heard, reference) as JSON objects."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copy(os.path.join(build, "tests", "virtual_unit", "virtual_unit_run.exe"), folder)
    shutil.copy(os.path.join(build, "telvbench-cli.exe"), folder)
    shutil.copy(os.path.join(build, "virtual-unit", "inpout32.dll"), folder)
    unit_args = []
    if write_unit:
        write_unit(os.path.join(folder, "telvunit.ini"))
        unit_args = ["--unit", "telvunit.ini"]
    with open(os.path.join(folder, "profile.ini"), "w") as f:
        f.write("[telv]\nUe=%s\nUe50=%s\nUu50=%s\nTelvNum=12\n" % (calibration, calibration, calibration))
    reference_env = dict(env, TELVBENCH_PROFILE="profile.ini", TELVBENCH_SIM_CLOCK="2026-12-22 10:15:30")
    reference = json.loads(wine(folder, ["telvbench-cli.exe", "run", "--json", "--speed", "0", "--stages",
                                         ",".join(stages)] + unit_args, reference_env, 120))
    out = wine(folder, ["virtual_unit_run.exe", stages, calibration], env, timeout)
    return json.loads(out.strip().splitlines()[-1]), reference


def check_run(build, folder, unit_swapped, stages, env):
    name = "swapped" if unit_swapped else "straight"
    heard, reference = virtual_run(build, folder,
                                   lambda path: sound_units.write_unit(path, swapped=unit_swapped),
                                   stages, sound_units.CALIBRATION, env)

    log = log_figures(os.path.join(folder, "telvunit.log"))
    check_no_dropouts("%s unit, stages %s" % (name, stages), log)
    mean, spread, least, most = (float(x) for x in log["latency_ms"][0].split())
    tally = sound_units.compare_records(heard["records"], reference["records"], most, swapped=unit_swapped)
    if tally.problems:
        fail("%s unit, stages %s:\n  %s\n  (what the unit heard of each burst: the heard lines of %s)"
             % (name, stages, "\n  ".join(tally.problems), os.path.join(folder, "telvunit.log")))
    rows = report_rows(os.path.join(folder, "virtual_unit_run.txt"))
    if rows != [r["frequency"] for r in heard["records"]]:
        fail("%s unit: the report's rows %s, the records' %s" % (name, rows,
                                                                 [r["frequency"] for r in heard["records"]]))

    # Stage 4 plays the right channel only.
    stage4 = [r for r in heard["records"] if r["kind"] == 2][0]
    right = ["trip3IoPos", "trip3IoNeg"] if unit_swapped else ["trip3UoPos", "trip3UoNeg", "trip3Uo"]
    left = ["trip3UoPos", "trip3UoNeg", "trip3Uo"] if unit_swapped else ["trip3IoPos", "trip3IoNeg"]
    if not all(stage4[k] for k in right) or any(stage4[k] for k in left):
        fail("%s unit: stage 4 heard %s; the outputs on the right should trip, those on the left not"
             % (name, stage4))

    if not log.get("unit", [""])[0].endswith("telvunit.ini"):
        fail("%s unit: the log names the unit %r" % (name, log.get("unit")))
    if not log.get("capture", [""])[0].startswith("default recording device"):
        fail("%s unit: the capture %r" % (name, log.get("capture")))
    blocks, marks, bursts = int(log["blocks"][0]), int(log["marks"][0]), int(log["bursts"][0])
    if blocks < 100 or bursts == 0 or bursts + int(log["unheard"][0]) != marks:
        fail("%s unit: log figures blocks %d, marks %d, bursts %d, unheard %s"
             % (name, blocks, marks, bursts, log["unheard"][0]))
    bound = sound_units.latency_bound_ms([(r["kind"], r["frequency"]) for r in heard["records"]])
    if not (0 < least <= mean <= most < bound):
        fail("%s unit: implausible latencies %s ms (bound %.1f ms)" % (name, log["latency_ms"][0], bound))
    print("%s unit, stages %s: %d of %d latches on the predicted burst, %d one burst late; %d blocks, "
          "%s overruns, %s ring empty, %s dropouts; latency %.1f ms (spread %.1f, %.1f-%.1f, bound %.1f) "
          "over %d of %d bursts"
          % (name, stages, tally.equal, tally.compared, tally.late, blocks, log["overruns"][0],
             log["ring_empty"][0], log["dropouts"][0], mean, spread, least, most, bound, bursts, marks))


# --- telvbench.exe itself, driven from outside ---------------------------------

def set_telv_section(lines):
    """win.ini's [telv] section replaced by lines (the program's profile)."""
    ini = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "win.ini")
    kept, skip = [], False
    with open(ini, "rb") as f:
        for line in f.read().decode("cp1251").replace("\r", "").split("\n"):
            if line.startswith("["):
                skip = line.lower() == "[telv]"
            if not skip and line:
                kept.append(line)
    with open(ini, "wb") as f:
        f.write("\r\n".join(kept + ["[telv]"] + lines + [""]).encode("cp1251"))


def report_cells(path):
    """The report's table rows: (frequency, [cells]), a cell a float in
    volts or None for "-----". The name a lone threshold row carries after
    its cell ("(12-50)", "(6-50)") is no cell."""
    with open(path, "rb") as f:
        text = f.read().decode("cp1251")
    rows = []
    for m in re.finditer(r"^(\d+) Гц\s*\t(.*?)\r?$", text, re.M):
        cells = [c for c in m.group(2).split("\t") if not re.fullmatch(r"\(\d+-\d+\)", c.strip())]
        rows.append((int(m.group(1)), [None if c.strip().startswith("-") else float(c) for c in cells]))
    return rows


def report_rows_kinds(cells):
    """(kind, frequency) of report rows: a threshold row has one cell."""
    return [(2 if len(c) == 1 else 1, f) for f, c in cells]


def compare_reports(heard_path, reference_path, latency_ms, swapped=False):
    """The report heard against the reference's, as compare_records does
    for records: the same rows, each cell equal or, where latency explains
    it and for no more than a few, one amplitude step above (in the
    report's volts: the characteristic's amplitude / 1000, the threshold's
    RMS). A characteristic row's cells are 3Io+, 3Io-, 3Uo+ and 3Uo-, a
    threshold row's 3Uo. Returns a finished sound_units.Tally."""
    heard, reference = report_cells(heard_path), report_cells(reference_path)
    tally = sound_units.Tally(latency_ms, swapped)
    if [(f, len(c)) for f, c in heard] != [(f, len(c)) for f, c in reference]:
        tally.problems.append("rows %s, expected %s" % ([f for f, _ in heard], [f for f, _ in reference]))
        return tally
    for (freq, h_cells), (_, r_cells) in zip(heard, reference):
        threshold = len(r_cells) == 1
        step = sound_units.THRESHOLD_STEP / 1.414213562373 / 1000 if threshold else \
            sound_units.step_of({"kind": 1, "frequency": freq}) / 1000
        outputs = ["3Uo"] if threshold else sound_units.OUTPUTS[:4]
        for output, h, r in zip(outputs, h_cells, r_cells):
            tally.judge("row %d Гц, %s" % (freq, output), 2 if threshold else 1, freq, output, h, r,
                        "%.4f V" % step,
                        lambda a, b: a == b or (a is not None and b is not None and abs(a - b) < 0.0015),
                        lambda a, b, step=step: a is not None and abs(a - b - step) <= 0.0015)
    return tally.finish()


def probe(build, args, timeout=60):
    r = subprocess.run(["wine", os.path.join(build, "tests", "wine", "probe.exe")] + args,
                       capture_output=True, stdin=subprocess.DEVNULL, timeout=timeout + 30)
    sys.stdout.write(r.stdout.decode("utf-8", "replace"))
    if r.returncode != 0:
        fail("probe %s: status %d" % (" ".join(args), r.returncode))


def check_program(build, folder, unit_swapped, boxes, env):
    """telvbench.exe on the virtual unit: the stage boxes ticked and the
    run started from outside, as the operator does; its report against the
    simulated bench's report of the same unit and stages."""
    name = "swapped" if unit_swapped else "straight"
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for source, target in (("telvbench.exe", "telvbench.exe"), ("telvbench-cli.exe", "telvbench-cli.exe"),
                           (os.path.join("virtual-unit", "inpout32.dll"), "inpout32.dll")):
        shutil.copy(os.path.join(build, source), os.path.join(folder, target))
    sound_units.write_unit(os.path.join(folder, "telvunit.ini"), swapped=unit_swapped)
    sound_units.write_profile(os.path.join(folder, "profile.ini"))
    reference_env = dict(env, TELVBENCH_PROFILE="profile.ini")
    wine(folder, ["telvbench-cli.exe", "run", "--speed", "0", "--stages",
                  ",".join(str(b - 7000) for b in boxes), "--unit", "telvunit.ini"], reference_env, 120)

    set_telv_section(sound_units.profile_lines() + ["SaveDir=C:\\"])
    log = open(os.path.join(folder, "telvbench.log"), "wb")
    # What the unit hears, kept for a failure's diagnosis (sound.raw:
    # 44,100 Hz, 2 x 16 bit).
    recorder = subprocess.Popen(["parec", "-d", "bench.monitor", "--latency-msec=20", "--raw",
                                 "--format=s16le", "--rate=44100", "--channels=2"],
                                stdout=open(os.path.join(folder, "sound.raw"), "wb"),
                                stderr=subprocess.DEVNULL)
    # Wine's own errors (a crash, a lost server) in the log; the rest of
    # its channels stay quiet.
    program = subprocess.Popen(["timeout", "400", "wine", "telvbench.exe"], cwd=folder,
                               env=dict(env, WINEDEBUG="-all,err+all"),
                               stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    try:
        probe(build, ["check-window", "--no-message", "--port-library", "yes", "--timeout", "40000"])
        # The boxes ticked through the window's own command (the window
        # tests click them as the mouse does): once in some 20 runs a click
        # posted right after the program started left its box unticked.
        for box in boxes:
            probe(build, ["tick", "--id", str(box)])
            probe(build, ["expect", "--id", str(box), "--checked", "yes"])
        probe(build, ["click", "--id", "5004"])
        probe(build, ["expect", "--id", "5004", "--text", "Прервать Тест (ESC)"])
        # The run ends by opening its report in the editor.
        probe(build, ["editor", "--text", "telvbench.txt", "--close", "--timeout", "300000"], timeout=300)
        probe(build, ["click", "--id", "2"])
        status = program.wait(timeout=60)
    finally:
        if program.poll() is None:
            program.kill()
        recorder.terminate()
        recorder.wait()
    if status != 0:
        log.close()
        with open(os.path.join(folder, "telvbench.log"), "rb") as f:
            said = f.read().decode("utf-8", "replace").splitlines()[-30:]
        fail("%s unit: telvbench.exe ended with %d; the last lines Wine wrote for it:\n  %s"
             % (name, status, "\n  ".join(said) or "(none)"))

    figures = log_figures(os.path.join(folder, "telvunit.log"))
    check_no_dropouts("telvbench.exe, %s unit (see %s/sound.raw)" % (name, folder), figures)
    mean, spread, least, most = (float(x) for x in figures["latency_ms"][0].split())
    tally = compare_reports(os.path.join(folder, "telvbench.txt"), os.path.join(folder, "telvbench-cli.txt"),
                            most, swapped=unit_swapped)
    if tally.problems:
        fail("%s unit, telvbench.exe's report:\n  %s\n  (what the unit heard of each burst: the heard lines of %s)"
             % (name, "\n  ".join(tally.problems), os.path.join(folder, "telvunit.log")))
    bound = sound_units.latency_bound_ms(report_rows_kinds(report_cells(os.path.join(folder, "telvbench.txt"))))
    if int(figures["bursts"][0]) == 0 or not (0 < least <= mean <= most < bound):
        fail("%s unit: implausible latencies %s ms over %s bursts (bound %.1f ms)"
             % (name, figures["latency_ms"][0], figures["bursts"][0], bound))
    print("telvbench.exe, %s unit, boxes %s: %d of %d report cells on the predicted burst, %d one burst late; "
          "latency %.1f ms (spread %.1f, %.1f-%.1f, bound %.1f) over %s of %s bursts, %s overruns, no dropouts"
          % (name, boxes, tally.equal, tally.compared, tally.late, mean, spread, least, most, bound,
             figures["bursts"][0], figures["marks"][0], figures["overruns"][0]))
    return report_cells(os.path.join(folder, "telvbench.txt"))


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("runs", "program"):
        print(__doc__)
        return 2
    build, runs = os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    env = dict(os.environ)
    env.pop("TELVBENCH_PROFILE", None)
    env.pop("TELVBENCH_SIM_SPEED", None)
    if sys.argv[1] == "runs":
        check_run(build, os.path.join(runs, "straight"), False, "12345", env)
        check_run(build, os.path.join(runs, "swapped"), True, "14", env)
        print("virtual unit: all checks passed")
        return 0
    straight = check_program(build, os.path.join(runs, "program-straight"), False,
                             [7001, 7002, 7003, 7004, 7005], env)
    swapped = check_program(build, os.path.join(runs, "program-swapped"), True, [7001, 7004], env)
    # Stage 4 plays the right channel only: its 3Uo trips on the unit as
    # described and never with the channels swapped.
    thresholds = [cells for freq, cells in straight if len(cells) == 1]
    if not thresholds or thresholds[0][0] is None or [c for _, c in swapped if len(c) == 1] != [[None]]:
        fail("stage 4's 3Uo: %s on the unit, %s with its channels swapped" % (straight, swapped))
    print("telvbench.exe on the virtual unit: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
