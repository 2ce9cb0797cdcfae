#!/usr/bin/python3
"""sound_path.py: figures of the real sound path over whole runs (stages
1 to 5), printed, not judged. Run by scripts/bench-sound-path.sh.

    sound_path.py linux TELVBENCH SCRATCH [builtin|test]
        telvbench run --sound pulse on a PulseAudio server of its own
    sound_path.py wine BUILD_DIR SCRATCH [builtin|test]
        the virtual unit under Wine (the environment of
        scripts/wine-env.sh with its sound server set up by the caller)

The unit is the built-in one (about 600 bursts, some six minutes a run)
or the tests' unit (a few bursts a sweep, about a minute). Each run is
compared with the simulated card's run of the same unit: the share of
latches on the predicted amplitude, and how many came one burst late.
"""

import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))
import sound_units  # noqa: E402


def shares(heard, reference, latency_ms):
    """(on the predicted amplitude, one burst late where latency explains
    it, further off or late where it does not, compared)."""
    tally = sound_units.compare_records(heard, reference, latency_ms)
    off = len([p for p in tally.problems if "tripped latches one burst late" not in p])
    return tally.equal, tally.late, off, tally.compared


def print_shares(equal, late, off, compared):
    print("  latches on the predicted amplitude: %d of %d (%.1f %%); one burst late: %d; further off: %d"
          % (equal, compared, 100.0 * equal / max(compared, 1), late, off))


def linux(tool, scratch, unit):
    server = sound_units.PulseServer(os.path.join(scratch, "pulse"))
    server.start()
    try:
        env = server.environment(os.environ)
        env["TELVBENCH_PROFILE"] = os.path.join(scratch, "profile.ini")
        env.pop("TELVBENCH_SIM_SPEED", None)
        args = ["--stages", "1-5", "--json"]
        if unit == "test":
            sound_units.write_profile(env["TELVBENCH_PROFILE"])
            sound_units.write_unit(os.path.join(scratch, "unit.ini"))
            args += ["--unit", os.path.join(scratch, "unit.ini")]
        else:
            with open(env["TELVBENCH_PROFILE"], "w") as f:
                f.write("[telv]\n")
        reference = json.loads(subprocess.run([tool, "run", "--speed", "0"] + args, env=env,
                                              capture_output=True, check=True).stdout)
        r = subprocess.run([tool, "run", "--sound", "pulse"] + args, env=env, capture_output=True, check=True)
        heard = json.loads(r.stdout)
        account = re.search(r"sound path: (.*)", r.stderr.decode("utf-8", "replace")).group(1)
        print("telvbench run --sound pulse, stages 1-5, %s unit:" % unit)
        print("  " + account)
        most = float(re.search(r"latency [\d.]+ ms \(spread [\d.]+ ms, [\d.]+-([\d.]+) ms\)", account).group(1))
        print_shares(*shares(heard["records"], reference["records"], most))
    finally:
        server.stop()


def wine(build, scratch, unit):
    import check_virtual_unit
    calibration = sound_units.CALIBRATION if unit == "test" else "16384"
    writer = sound_units.write_unit if unit == "test" else None
    folder = os.path.join(scratch, "wine-" + unit)
    env = dict(os.environ)
    env.pop("TELVBENCH_PROFILE", None)
    heard, reference = check_virtual_unit.virtual_run(build, folder, writer, "12345", calibration, env,
                                                      timeout=900)
    log = check_virtual_unit.log_figures(os.path.join(folder, "telvunit.log"))
    print("the virtual unit under Wine, stages 1-5, %s unit:" % unit)
    print("  %s blocks, %s overruns, %s ring empty, %s dropouts; latency mean, spread, least, most: %s ms "
          "over %s of %s bursts"
          % (log["blocks"][0], log["overruns"][0], log["ring_empty"][0], log["dropouts"][0],
             log["latency_ms"][0], log["bursts"][0], log["marks"][0]))
    print_shares(*shares(heard["records"], reference["records"], float(log["latency_ms"][0].split()[3])))


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in ("linux", "wine"):
        print(__doc__)
        return 2
    unit = sys.argv[4] if len(sys.argv) == 5 else "test"
    scratch = os.path.abspath(sys.argv[3])
    os.makedirs(scratch, exist_ok=True)
    (linux if sys.argv[1] == "linux" else wine)(os.path.abspath(sys.argv[2]), scratch, unit)
    return 0


if __name__ == "__main__":
    sys.exit(main())
