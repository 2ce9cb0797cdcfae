#!/usr/bin/python3
"""check_virtual_unit.py BUILD_DIR RUNS_DIR: the virtual unit's runs under
Wine (run by tests/virtual_unit/run-virtual-unit-tests.sh, which sets up
the display, the Wine prefix and the PulseAudio server in the
environment).

In a folder of its own, each run has virtual_unit_run.exe with the
virtual unit beside it as inpout32.dll and the test's unit as
telvunit.ini; the simulated bench's run of the same unit and calibration
(telvbench-cli.exe run --speed 0, copied into the folder) is the
reference. Every latch heard equals the reference's or lies one step
above it; the channel order shows in stage 4, which plays the right
channel only; the report beside the program has a row for every record;
telvunit.log holds plausible figures.
"""

import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_units  # noqa: E402


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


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

    problems, equal, compared = sound_units.compare_records(heard["records"], reference["records"])
    if problems:
        fail("%s unit, stages %s:\n  %s" % (name, stages, "\n  ".join(problems)))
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

    log = log_figures(os.path.join(folder, "telvunit.log"))
    if not log.get("unit", [""])[0].endswith("telvunit.ini"):
        fail("%s unit: the log names the unit %r" % (name, log.get("unit")))
    if not log.get("capture", [""])[0].startswith("default recording device"):
        fail("%s unit: the capture %r" % (name, log.get("capture")))
    blocks, marks, bursts = int(log["blocks"][0]), int(log["marks"][0]), int(log["bursts"][0])
    mean, spread, least, most = (float(x) for x in log["latency_ms"][0].split())
    if blocks < 100 or bursts == 0 or bursts + int(log["unheard"][0]) != marks:
        fail("%s unit: log figures blocks %d, marks %d, bursts %d, unheard %s"
             % (name, blocks, marks, bursts, log["unheard"][0]))
    if not (0 < least <= mean <= most < 500):
        fail("%s unit: implausible latencies %s ms" % (name, log["latency_ms"][0]))
    print("%s unit, stages %s: %d of %d latches on the predicted burst; %d blocks, %s overruns, "
          "%s ring empty; latency %.1f ms (spread %.1f, %.1f-%.1f) over %d of %d bursts"
          % (name, stages, equal, compared, blocks, log["overruns"][0], log["ring_empty"][0], mean, spread,
             least, most, bursts, marks))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    build, runs = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    env = dict(os.environ)
    env.pop("TELVBENCH_PROFILE", None)
    env.pop("TELVBENCH_SIM_SPEED", None)
    check_run(build, os.path.join(runs, "straight"), False, "12345", env)
    check_run(build, os.path.join(runs, "swapped"), True, "14", env)
    print("virtual unit: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
