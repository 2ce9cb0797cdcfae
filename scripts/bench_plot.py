#!/usr/bin/python3
"""bench_plot.py: what `telvbench analyze --plot` costs on a large recording.

    /usr/bin/python3 scripts/bench_plot.py TELVBENCH [RUNS]

Writes an 8-channel .DAT recording of 10 million samples per channel (160
MB, with its .PAR; 10 us step: 100 s) into a temporary folder: a reference
channel that rises from a quiet to a loud 50 Hz sine and falls quiet again,
five timed-element channels with contact pulses and two channels of noise.
Then times `analyze FILE --json` and `analyze FILE --json --plot OUT.svg`
(best of RUNS, default 3, each after one warm-up run that brings the file
into the page cache) and prints both times, the share the picture adds
(goal: at most 20 %) and the picture's size (goal: under 2 MB). A figure,
not a test: nothing here passes or fails.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from large_recording import CHANNELS, write_recording

SAMPLES = 10_000_000
STEP_US = 10.0


def best_of(args, runs, env):
    subprocess.run(args, check=True, capture_output=True, env=env)
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(args, check=True, capture_output=True, env=env)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    tool = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    folder = tempfile.mkdtemp(prefix="telv-bench-plot-")
    try:
        path = write_recording(folder, "big", SAMPLES, STEP_US)
        env = dict(os.environ, TELVBENCH_PROFILE=os.path.join(folder, "profile.ini"))
        svg = os.path.join(folder, "big.svg")
        plain = best_of([tool, "analyze", path, "--json"], runs, env)
        plotted = best_of([tool, "analyze", path, "--json", "--plot", svg], runs, env)
        size = os.path.getsize(svg)
        print("analyze --plot, %d channels x %d samples (%d MB .DAT):" %
              (CHANNELS, SAMPLES, os.path.getsize(path) // 1000000))
        print("  analyze --json          %.3f s" % plain)
        print("  analyze --json --plot   %.3f s   picture adds %.1f %% (goal <= 20 %%)" %
              (plotted, 100.0 * (plotted - plain) / plain))
        print("  picture                 %d bytes (goal < 2,000,000)" % size)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
