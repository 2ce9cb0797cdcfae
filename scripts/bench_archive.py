#!/usr/bin/python3
"""bench_archive.py: what the commands that read a whole archive cost on a
large one.

    /usr/bin/python3 scripts/bench_archive.py TELVBENCH [RUNS]

Writes an archive of 10,000 runs of one unit (scripts/large_archive.py,
about 10 MB) and a nominal file into a temporary folder, then times each
command over the whole archive as a whole process (best of RUNS, default 3,
after one warm-up run) and reads its peak resident memory: `plot` (the
drift view), `plot --nominal` (with its bands) and `protocol --last 1
--nominal`, with the goals of at most 0.5 s and at most twice the archive's
size, and the picture's size (goal: under 2 MB). A figure, not a test:
nothing here passes or fails.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from large_archive import write_archive

RUNS = 10000
NOMINAL = """[unit]
tolerance = 3% 0.010
[characteristic]
50 = 12.250 12.850 11.650 13.450
150 = 22.100 23.200 21.300 24.100
1000 = 0.950 1.050 0.900 1.100
10000 = 1.600 1.700 1.500 1.850
[threshold]
12-50 = 19.876
6-50 = 19.858
"""


def measure(args, env):
    """(seconds, peak resident bytes) of one whole process."""
    start = time.perf_counter()
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in (0, 3):
        raise RuntimeError("%s: status %d" % (" ".join(args), os.waitstatus_to_exitcode(status)))
    return elapsed, usage.ru_maxrss * 1024


def best_of(args, runs, env):
    measure(args, env)
    results = [measure(args, env) for _ in range(runs)]
    return min(r[0] for r in results), max(r[1] for r in results)


def main():
    tool = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    folder = tempfile.mkdtemp(prefix="telv-bench-archive-")
    try:
        archive = write_archive(os.path.join(folder, "archive.txt"), RUNS)
        nominal = os.path.join(folder, "nominal.ini")
        with open(nominal, "w", encoding="utf-8") as f:
            f.write(NOMINAL)
        env = dict(os.environ, TELVBENCH_PROFILE=os.path.join(folder, "profile.ini"))
        svg = os.path.join(folder, "drift.svg")
        size = os.path.getsize(archive)
        print("commands over an archive of %d runs (%.1f MB):" % (RUNS, size / 1e6))
        cases = (("plot (drift view)", ["plot", archive, "-o", svg]),
                 ("plot --nominal", ["plot", archive, "--nominal", nominal, "-o", svg]),
                 ("protocol --last 1", ["protocol", archive, "--nominal", nominal, "--last", "1", "-o",
                                        os.path.join(folder, "protocol.html")]))
        for name, args in cases:
            seconds, peak = best_of([tool] + args, runs, env)
            print("  %-20s %.3f s (goal <= 0.5 s)   peak memory %.1f MB = %.2f x the archive (goal <= 2)" %
                  (name, seconds, peak / 1e6, peak / size))
        print("  drift view picture   %d bytes (goal < 2,000,000)" % os.path.getsize(svg))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
