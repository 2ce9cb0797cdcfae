"""large_recording.py: an 8-channel .DAT recording (with its .PAR) of any
length, made with numpy, for the recording picture's benchmark
(scripts/bench_plot.py) and its test on a large recording
(tests/scripts/check_plot.py).

Over the recording's duration D (samples x step): the reference channel 7
is a 50 Hz sine, loud (1000) from 0.30 D to 0.60 D and quiet (20) around
it; the timed-element channels carry contact pulses of 500 over a little
noise (channel: (on, off) in D): ovz1 0, ovz4 1, ovz2 3, okno 4, ovz31 5;
channels 2 and 6 are noise.
"""
import os
import struct

import numpy as np

CHANNELS = 8
PULSES = {0: [(0.20, 0.22), (0.58, 0.64)], 1: [(0.33, 0.40)], 3: [(0.45, 0.59)],
          4: [(0.31, 0.36), (0.37, 0.50)], 5: [(0.55, 0.70)]}


def write_recording(folder, name, samples, step_us, seed=13):
    """Writes NAME.DAT and NAME.par into folder; returns the .DAT's path."""
    n = samples
    t = np.arange(n, dtype=np.float64) * step_us / 1e6
    duration = n * step_us / 1e6
    rng = np.random.default_rng(seed)
    data = np.zeros((n, CHANNELS), dtype=np.int16)
    sine = np.sin(2 * np.pi * 50.0 * t)
    loud = (t >= 0.30 * duration) & (t < 0.60 * duration)
    data[:, 7] = np.where(loud, 1000.0 * sine, 20.0 * sine).astype(np.int16)
    for ch, spans in PULSES.items():
        level = np.zeros(n)
        for on, off in spans:
            level[(t >= on * duration) & (t < off * duration)] = 500.0
        data[:, ch] = (level + rng.integers(-3, 4, n)).astype(np.int16)
    for ch in (2, 6):
        data[:, ch] = rng.integers(-30, 31, n).astype(np.int16)
    path = os.path.join(folder, name + ".DAT")
    data.tofile(path)
    par = bytearray(250)
    par[0:16] = b"2571090,1618190\0"
    struct.pack_into("<HiIf", par, 48, CHANNELS, n, 0, step_us)
    struct.pack_into("<d", par, 130, 32.768)
    with open(os.path.join(folder, name + ".par"), "wb") as f:
        f.write(par)
    return path
