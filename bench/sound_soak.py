#!/usr/bin/python3
"""sound_soak.py BUILD_DIR SCRATCH RUNS: telvbench.exe on the
virtual unit, stages 1 to 5 of the sound path tests' unit, RUNS times in
a row, driven from outside as the operator drives it (the probe), each
run against the simulated bench's report of the same unit. Prints per
run the dropouts the unit heard (with their bursts), the report cells on
the predicted burst, one burst late and further off, and the gaps found
in what the sink played (sound.raw: their time from the capture's start,
length, channel); then the totals. Run by scripts/soak-sound-path.sh --program,
which sets up the display, the Wine prefix and the sound server.

Exit status 0 when every run had no dropout and every cell lay on its
predicted burst or, where the path's latency explains it and for no more
than the few the sound path tests allow (sound_units.Tally), the next; 1
otherwise.
"""

import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))
import check_virtual_unit as cvu  # noqa: E402
import sound_units  # noqa: E402

BOXES = [7001, 7002, 7003, 7004, 7005]
RATE = 44100
# SOAK_PROGRAM=runner: the windowless runner (virtual_unit_run.exe) in
# place of telvbench.exe, for comparison.
RUNNER = os.environ.get("SOAK_PROGRAM") == "runner"


# The lengths (frames) of a channel's whole run in a burst: the
# characteristic bursts' runs at 50 to 450 Hz and above 1 kHz, the threshold
# bursts' right run and the selective stage's left one.
RUNS = (10584, 10878, 10893, 10962, 10976, 11025, 21609, 22050)


def gaps_in(path):
    """Silences inside a channel's run of a burst, as the sink played it:
    (start s, length ms, channel, frames before, frames after). Silences
    shorter than 64 frames (a sine's own zero samples) are taken as sound;
    a silence of 64 frames to 100 ms lies inside a run when the sound
    before and after it adds up to one whole run (the last period of a
    playback may be cut)."""
    import array
    import re
    data = array.array("h")
    with open(path, "rb") as f:
        data.frombytes(f.read()[: os.path.getsize(path) // 4 * 4])
    if sys.byteorder != "little":
        data.byteswap()
    found = []
    for channel in (0, 1):
        flags = bytes(map(bool, data[channel::2]))
        runs = []
        for m in re.finditer(rb"\x01+", flags):
            if runs and m.start() - runs[-1][1] < 64:
                runs[-1] = (runs[-1][0], m.end())
            else:
                runs.append((m.start(), m.end()))
        for (a, b), (c, d) in zip(runs, runs[1:]):
            before, after = b - a, d - c
            if c - b <= 4410 and any(abs(before + after - L) <= 300 for L in RUNS):
                found.append((b / RATE, 1000.0 * (c - b) / RATE, "LR"[channel], before, after))
    return sorted(found)


def probe(build, folder, args, timeout=60):
    """The probe, its lines kept in probe.log; on a failure the screen is
    kept as failure.png."""
    with open(os.path.join(folder, "probe.log"), "ab") as out:
        try:
            status = subprocess.run(["wine", os.path.join(build, "tests", "wine", "probe.exe")] + args,
                                    stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                    timeout=timeout + 30).returncode
        except subprocess.TimeoutExpired:
            status = "timed out"
    if status != 0:
        subprocess.run(["import", "-window", "root", os.path.join(folder, "failure.png")])
        raise RuntimeError("probe %s: %s (see %s/probe.log)" % (" ".join(args), status, folder))


def drive_program(build, folder, env):
    """telvbench.exe, its boxes ticked and its run started as the operator
    does; returns when the run's report has been opened and closed."""
    program = subprocess.Popen(["timeout", "400", "wine", "telvbench.exe"], cwd=folder, env=env,
                               stdout=open(os.path.join(folder, "telvbench.log"), "wb"),
                               stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    try:
        probe(build, folder, ["check-window", "--no-message", "--port-library", "yes", "--timeout", "40000"])
        for box in BOXES:
            probe(build, folder, ["click", "--id", str(box)])
        probe(build, folder, ["click", "--id", "5004"])
        probe(build, folder, ["editor", "--text", "telvbench.txt", "--close", "--timeout", "300000"], timeout=300)
        probe(build, folder, ["click", "--id", "2"])
        program.wait(timeout=60)
    finally:
        if program.poll() is None:
            program.kill()


def drive_runner(build, folder, env):
    """The same run without the window (virtual_unit_run.exe)."""
    shutil.copy(os.path.join(build, "tests", "virtual_unit", "virtual_unit_run.exe"), folder)
    out = cvu.wine(folder, ["virtual_unit_run.exe", "12345", sound_units.CALIBRATION], env, 400)
    with open(os.path.join(folder, "records.json"), "w") as f:
        f.write(out)


def one_run(build, folder, env):
    """One run of telvbench.exe; returns (dropout bursts, equal, late, off,
    problems, gaps, seconds)."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for source, target in (("telvbench.exe", "telvbench.exe"), ("telvbench-cli.exe", "telvbench-cli.exe"),
                           (os.path.join("virtual-unit", "inpout32.dll"), "inpout32.dll")):
        shutil.copy(os.path.join(build, source), os.path.join(folder, target))
    sound_units.write_unit(os.path.join(folder, "telvunit.ini"))
    sound_units.write_profile(os.path.join(folder, "profile.ini"))
    cvu.wine(folder, ["telvbench-cli.exe", "run", "--speed", "0", "--stages", "1-5", "--unit",
                      "telvunit.ini"], dict(env, TELVBENCH_PROFILE="profile.ini"), 120)
    cvu.set_telv_section(sound_units.profile_lines() + ["SaveDir=C:\\"])
    recorder = subprocess.Popen(["parec", "-d", "bench.monitor", "--latency-msec=20", "--raw",
                                 "--format=s16le", "--rate=44100", "--channels=2"],
                                stdout=open(os.path.join(folder, "sound.raw"), "wb"),
                                stderr=subprocess.DEVNULL)
    start = time.monotonic()
    try:
        (drive_runner if RUNNER else drive_program)(build, folder, env)
    finally:
        recorder.terminate()
        recorder.wait()
    seconds = time.monotonic() - start
    log = cvu.log_figures(os.path.join(folder, "telvunit.log"))
    dropouts = [tuple(k.split()) for k in log.get("dropout", [])]   # burst, s into its tone, ms
    report = "virtual_unit_run.txt" if RUNNER else "telvbench.txt"
    most = float(log["latency_ms"][0].split()[3])
    tally = cvu.compare_reports(os.path.join(folder, report), os.path.join(folder, "telvbench-cli.txt"), most)
    problems, equal, late = tally.problems, tally.equal, tally.late
    gaps = gaps_in(os.path.join(folder, "sound.raw"))
    return dropouts, int(log["dropouts"][0]), equal, late, problems, gaps, seconds, log


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    build, scratch, runs = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3])
    env = dict(os.environ)
    env.pop("TELVBENCH_PROFILE", None)
    env.pop("TELVBENCH_SIM_SPEED", None)
    clean = total_dropouts = cells = on_burst = late_cells = off_cells = 0
    for n in range(1, runs + 1):
        bursts, count, equal, late, problems, gaps, seconds, log = one_run(
            build, os.path.join(scratch, "run-%02d" % n), env)
        total_dropouts += count
        cells += equal + late + len(problems)
        on_burst += equal
        late_cells += late
        off_cells += len(problems)
        if count == 0 and not problems:
            clean += 1
        print("run %d: %d dropouts%s; cells %d on the predicted burst, %d one late, %d off; "
              "%s bursts, latency %s ms, %s overruns; %.0f s"
              % (n, count, "".join(" (burst %s, %s s into its tone, %s ms)" % b for b in bursts),
                 equal, late, len(problems), log["bursts"][0], log["latency_ms"][0], log["overruns"][0],
                 seconds))
        for text in problems:
            print("  off: " + text)
        for at, ms, channel, before, after in gaps:
            print("  gap in sound.raw at %.3f s, %.1f ms, %s, after %d and before %d frames of its run"
                  % (at, ms, channel, before, after))
        sys.stdout.flush()
    print("soak: %d of %d runs with no dropout and every cell on its burst or, as latency explains, the next; "
          "%d dropouts; cells %d of %d on the predicted burst, %d one late, %d off"
          % (clean, runs, total_dropouts, on_burst, cells, late_cells, off_cells))
    return 0 if clean == runs else 1


if __name__ == "__main__":
    sys.exit(main())
