#!/usr/bin/python3
"""bench_comtrade.py: the whole process of reading and analysing large
COMTRADE recordings - 8 analog channels of 10 million samples as 1999
BINARY (.cfg + .dat, 240 MB), and 2 million records as ASCII - with the
command-line tool's "analyze FILE --json", best of three: wall time, MB/s
of data, and the peak resident memory against the six role channels'
arrays (and the eight channels' arrays the bench's own formats would fill).
Goals: at least 1,000 MB/s (BINARY) and 400 MB/s (ASCII), a peak of at most
the channel arrays plus 16 MiB. Figures, not a test.

    bench_comtrade.py TELVBENCH [FOLDER]

The recordings are written into FOLDER (default: a temporary folder) and
removed again.
"""

import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

ROLES = ["ozz", "ovz1", "ovz2", "ovz31", "ovz4", "okno", "ia", "ib"]


def cfg(n, ftype):
    lines = ["Bench station,Bench recorder,1999", "8,8A,0D"]
    lines += ["%d,%s,,,mV,1,0,0,-32767,32767,1,1,S" % (i + 1, r) for i, r in enumerate(ROLES)]
    lines += ["50", "1", "100000,%d" % n, "25/12/2026,10:15:30.000000", "25/12/2026,10:15:31.000000", ftype, "1"]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def signals(n):
    k = np.arange(n, dtype=np.int64)
    out = np.zeros((n, 8), dtype=np.int16)
    loud = (k >= n // 3) & (k < 2 * n // 3)
    out[:, 0] = (np.where(loud, 10000, 500) * np.sin(2 * np.pi * 50 * k / 100000.0)).astype(np.int16)
    for c in range(1, 8):
        out[:, c] = np.where(((k // (1000 * c + 37)) % 2) == 1, 3000 + c, 0).astype(np.int16)
    return out


def write_binary(folder, n):
    path = os.path.join(folder, "big_binary.cfg")
    open(path, "wb").write(cfg(n, "BINARY"))
    rec = np.zeros(n, dtype=[("n", "<u4"), ("t", "<u4"), ("v", "<i2", (8,))])
    rec["n"] = np.arange(1, n + 1, dtype=np.uint32)
    rec["t"] = (np.arange(n, dtype=np.uint64) * 10).astype(np.uint32)
    rec["v"] = signals(n)
    rec.tofile(os.path.join(folder, "big_binary.dat"))
    return path, os.path.getsize(os.path.join(folder, "big_binary.dat"))


def write_ascii(folder, n):
    path = os.path.join(folder, "big_ascii.cfg")
    open(path, "wb").write(cfg(n, "ASCII"))
    s = signals(n)
    with open(os.path.join(folder, "big_ascii.dat"), "w", newline="") as f:
        step = 200000
        for at in range(0, n, step):
            block = s[at:at + step]
            idx = np.arange(at + 1, at + 1 + len(block))
            table = np.column_stack([idx, (idx - 1) * 10, block.astype(np.int64)])
            np.savetxt(f, table, fmt="%d", delimiter=",", newline="\r\n")
    return path, os.path.getsize(os.path.join(folder, "big_ascii.dat"))


def whole_process(tool, path):
    """Best of three: (seconds, peak kB) of one analyze --json."""
    best = None
    for _ in range(3):
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        start = time.monotonic()
        p = subprocess.run(["/usr/bin/time", "-f", "%M", tool, "analyze", path, "--json"], capture_output=True,
                           env=dict(os.environ, TELVBENCH_PROFILE=os.path.join(os.path.dirname(path), "p.ini")))
        seconds = time.monotonic() - start
        peak = int(p.stderr.decode().strip().splitlines()[-1])
        if p.returncode != 0:
            sys.exit("analyze failed: %s" % p.stderr.decode())
        if best is None or seconds < best[0]:
            best = (seconds, peak, p.stdout.decode())
    return best


def report(title, n, size, best):
    seconds, peak, out = best
    six = 6 * n * 2 / 1024.0
    eight = 8 * n * 2 / 1024.0
    print("%s: %d records, %.1f MB of data: %.3f s, %.0f MB/s; peak %.1f MiB = the six role arrays (%.1f MiB) + %.1f MiB "
          "(the eight channels' arrays would be %.1f MiB)" % (title, n, size / 1e6, seconds, size / 1e6 / seconds,
                                                           peak / 1024.0, six / 1024.0, (peak - six) / 1024.0,
                                                           eight / 1024.0))


def main():
    tool = sys.argv[1]
    folder = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="telv-bench-comtrade.")
    os.makedirs(folder, exist_ok=True)
    try:
        n = 10000000
        path, size = write_binary(folder, n)
        report("COMTRADE 1999 BINARY, 8 channels", n, size, whole_process(tool, path))
        os.remove(path[:-3] + "dat")
        m = 2000000
        path, size = write_ascii(folder, m)
        report("COMTRADE 1999 ASCII, 8 channels", m, size, whole_process(tool, path))
    finally:
        if len(sys.argv) <= 2:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
