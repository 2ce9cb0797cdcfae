#!/usr/bin/python3
"""check_sound_path.py TELVBENCH SCRATCH_DIR: `telvbench run --sound pulse`
on a PulseAudio server of the test's own, in real time.

The same short runs (stages 1 and 4 on the test's unit, stage 4 on the
unit with its channels swapped) go once through the simulated card (the
deterministic reference) and once through the sound server. Every latch
heard through the server equals the reference's or, where the path's
latency explains it and for no more than a few of them, lies one
amplitude step above it (sound_units.Tally); the sound never drops out inside a burst's tone (the
unit's account on stderr and the JSON's "dropouts" say the same, and a
dropout fails the run); the swapped unit trips the outputs of the other
channel in stage 4 (its left channel is silent), so the channel order is
heard, not assumed; the sound path's latency is positive and below one
burst of the stages measured (sound_units.latency_bound_ms).
"""

import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_units  # noqa: E402
from check_support import environment, fail  # noqa: E402

def run(tool, args, env):
    r = subprocess.run([tool, "run", "--json"] + args, env=env, capture_output=True, timeout=120)
    err = r.stderr.decode("utf-8", "replace")
    if r.returncode != 0:
        fail("run %s: status %d, stderr %s" % (args, r.returncode, err[-800:]))
    return json.loads(r.stdout.decode("utf-8")), err


def latency_of(err):
    """The path's account from stderr: (blocks, overruns, mean, spread,
    least, most, bursts, unheard, unmarked, dropouts), dropouts a list of
    the bursts' mark numbers."""
    m = re.search(r"sound path: (\d+) blocks, (\d+) overruns, latency ([\d.]+) ms \(spread ([\d.]+) ms, "
                  r"([\d.]+)-([\d.]+) ms\) over (\d+) bursts, (\d+) unheard, (\d+) unmarked, "
                  r"(\d+) dropouts((?: in bursts)?(?: \d+)*)", err)
    if not m:
        fail("no sound path account on stderr: %s" % err[-500:])
    g = m.groups()
    dropouts = [int(k) for k in g[10].split() if k.isdigit()]
    if len(dropouts) != int(g[9]):   # more than its line holds
        fail("the sound path dropped out in %s bursts: %s" % (g[9], m.group(0)))
    return tuple(int(x) if "." not in x else float(x) for x in g[:9]) + (dropouts,)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    tool, scratch = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    server = sound_units.PulseServer(os.path.join(scratch, "pulse"))
    try:
        server.start()
    except RuntimeError as e:
        fail(str(e))
    try:
        env = environment(scratch, base=server.environment(os.environ), TELVBENCH_SIM_SPEED=None)
        sound_units.write_profile(env["TELVBENCH_PROFILE"])
        straight = os.path.join(scratch, "unit.ini")
        swapped = os.path.join(scratch, "unit-swapped.ini")
        sound_units.write_unit(straight)
        sound_units.write_unit(swapped, swapped=True)

        # A sound server that is not there: a clear message, status 2.
        gone = dict(env, PULSE_SERVER="unix:" + os.path.join(scratch, "no-server"))
        r = subprocess.run([tool, "run", "--stages", "4", "--sound", "pulse"], env=gone,
                           capture_output=True, timeout=60)
        if r.returncode != 2 or b"no sound server answered" not in r.stderr:
            fail("without a server: status %d, stderr %r" % (r.returncode, r.stderr[-300:]))

        equal = late = compared = 0
        latencies = []
        for unit, stages in ((straight, "1,4"), (swapped, "4")):
            reference, _ = run(tool, ["--stages", stages, "--unit", unit, "--speed", "0"], env)
            heard, err = run(tool, ["--stages", stages, "--unit", unit, "--sound", "pulse"], env)
            blocks, overruns, mean, spread, least, most, bursts, unheard, unmarked, dropouts = latency_of(err)
            listed = [d["burst"] for d in heard.get("dropouts", [])]
            if "dropouts" not in heard or heard.get("dropoutsHeard") != len(dropouts) or listed != dropouts:
                fail("the JSON's dropouts %s (heard %s), the account's %s"
                     % (heard.get("dropouts"), heard.get("dropoutsHeard"), dropouts))
            if dropouts:
                fail("%s, stages %s: the sound dropped out in bursts %s:\n  %s" % (
                    os.path.basename(unit), stages, dropouts,
                    "\n  ".join(l for l in err.splitlines() if "dropped out in burst" in l)))
            if "dropouts" in reference:
                fail("the simulated card's run has a dropouts field: %s" % reference["dropouts"])
            tally = sound_units.compare_records(heard["records"], reference["records"], most,
                                                swapped=unit == swapped)
            if tally.problems:
                fail("%s, stages %s:\n  %s" % (os.path.basename(unit), stages, "\n  ".join(tally.problems)))
            equal += tally.equal
            late += tally.late
            compared += tally.compared
            bound = sound_units.latency_bound_ms([(r["kind"], r["frequency"]) for r in heard["records"]])
            if bursts == 0 or unheard != 0 or not (0 < least <= mean <= most < bound):
                fail("implausible sound path figures (latency bound %.1f ms): %s" % (bound, latency_of(err)))
            if blocks < 100:
                fail("only %d blocks captured" % blocks)
            latencies.append((bursts, mean, spread, least, most, overruns, unmarked, len(dropouts)))

            # Stage 4 plays the right channel only: which outputs trip
            # tells the channel order.
            stage4 = heard["records"][-1]
            right = ["trip3UoPos", "trip3UoNeg"] if unit == straight else ["trip3IoPos", "trip3IoNeg"]
            left = ["trip3IoPos", "trip3IoNeg"] if unit == straight else ["trip3UoPos", "trip3UoNeg", "trip3Uo"]
            if stage4["kind"] != 2 or not all(stage4[k] for k in right) or any(stage4[k] for k in left):
                fail("%s: stage 4 heard %s; outputs on the right should trip, those on the left not"
                     % (os.path.basename(unit), stage4))
        for bursts, mean, spread, least, most, overruns, unmarked, dropouts in latencies:
            print("sound path: %d bursts, latency %.1f ms (spread %.1f, %.1f-%.1f), %d overruns, "
                  "%d unmarked, %d dropouts" % (bursts, mean, spread, least, most, overruns, unmarked, dropouts))
        print("latches on the predicted burst: %d of %d, %d one burst late" % (equal, compared, late))
    finally:
        server.stop()
    print("sound path: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
