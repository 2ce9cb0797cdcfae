#!/usr/bin/python3
"""bench_convert.py: what `telvbench convert` costs on a large recording -
the 160 MB .DAT of 8 channels of 10 million samples (scripts/large_recording.py),
written into a temporary folder and removed again.

    bench_convert.py TELVBENCH

Prints, for each output (1999 BINARY .cfg/.dat, the default and the goal;
2013 BINARY32 and FLOAT32 .cff; 1999 ASCII), the whole process's wall time,
the bytes written and MB/s written, and its peak resident memory against
the channel arrays (best of three into a new output; beside it, one run
over the output just written, whose rename frees the old files). Beside them, the machine's own speed of
writing a new file of the same size in 4 MiB blocks, which bounds what any
writer gets here. Goal: at least 1,000 MB/s written for the BINARY output.
Figures, not a test: nothing here passes or fails.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SAMPLES = 10000000
CHANNELS = 8


def run(tool, args, env):
    start = time.perf_counter()
    p = subprocess.Popen([tool] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    err = p.stderr.read().decode("utf-8", "replace")
    p.stderr.close()
    if status != 0:
        raise SystemExit("convert failed: %s" % err)
    return wall, usage.ru_maxrss * 1024


def written(folder, stem):
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder) if f.startswith(stem + "."))


def remove_outputs(folder, stem):
    for f in os.listdir(folder):
        if f.startswith(stem + "."):
            os.remove(os.path.join(folder, f))


def plain_write(path, size):
    """Seconds to write size bytes into a new file in 4 MiB blocks."""
    block = b"\1" * (4 << 20)
    start = time.perf_counter()
    with open(path, "wb") as f:
        left = size
        while left > 0:
            f.write(block[:min(left, len(block))])
            left -= len(block)
    wall = time.perf_counter() - start
    os.remove(path)
    return wall


def main():
    tool = os.path.abspath(sys.argv[1])
    folder = tempfile.mkdtemp(prefix="bench-convert-")
    try:
        env = dict(os.environ, TELVBENCH_PROFILE=os.path.join(folder, "profile.ini"))
        # Made by a child of its own, so that this process stays small: the
        # tool's peak memory counts the process it was started from.
        subprocess.run([sys.executable, "-c", "import sys; sys.path.insert(0, %r); import large_recording; "
                        "large_recording.write_recording(%r, 'large', %d, 100.0)" %
                        (os.path.dirname(os.path.abspath(__file__)), folder, SAMPLES)], check=True)
        source = os.path.join(folder, "large.DAT")
        arrays = CHANNELS * SAMPLES * 2
        print("convert of %s: %d bytes, %d channels x %d samples (channel arrays %.0f MB)" %
              (os.path.basename(source), os.path.getsize(source), CHANNELS, SAMPLES, arrays / 1e6))
        outputs = [("1999 BINARY .cfg/.dat", ["-o", "out1.cfg"], "out1"),
                   ("2013 BINARY32 .cff", ["-o", "out2.cff", "--rev", "2013", "--type", "binary32"], "out2"),
                   ("2013 FLOAT32 .cff", ["-o", "out3.cff", "--rev", "2013", "--type", "float32"], "out3"),
                   ("1999 ASCII .cfg/.dat", ["-o", "out4.cfg", "--type", "ascii"], "out4")]
        for label, args, stem in outputs:
            best = None
            command = ["convert", source] + [os.path.join(folder, a) if a.startswith("out") else a for a in args]
            # Into a new output, as a conversion usually writes: the old
            # output is removed before each run (untimed).
            for _ in range(3):
                remove_outputs(folder, stem)
                wall, peak = run(tool, command, env)
                best = (wall, peak) if best is None or wall < best[0] else best
            # Once more over the output just written: the rename then frees
            # the old files' pages and blocks.
            over, _ = run(tool, command, env)
            size = written(folder, stem)
            print("  %-22s %7.3f s  %11d bytes  %7.0f MB/s written  peak %.0f MB (arrays + %.0f MB); "
                  "over the old output %.3f s" %
                  (label, best[0], size, size / best[0] / 1e6, best[1] / 1e6, (best[1] - arrays) / 1e6, over))
            if stem == "out1":
                plain = min(plain_write(os.path.join(folder, "plain"), size) for _ in range(3))
                print("  %-22s %7.3f s  %11d bytes  %7.0f MB/s (this machine's new-file write)" %
                      ("4 MiB blocks, no work", plain, size, size / plain / 1e6))
            remove_outputs(folder, stem)
        print("goal: at least 1000 MB/s written for 1999 BINARY")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
