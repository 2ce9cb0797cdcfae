#!/usr/bin/python3
"""check_wav.py: an independent reader for the images that `telvbench tone`
writes.

    check_wav.py FILE KIND [the tone options of telvbench tone]

It takes the same KIND and options as `telvbench tone` (without -o) and
checks FILE with nothing from the C++ code:

  - the file is exactly 88,244 bytes, its 44-byte header is the canonical
    one, and Python's wave module reads it as 2 channels, 44,100 Hz,
    16 bits, 22,050 frames of uncompressed PCM;
  - every channel is silent outside the runs that the kind places, and the
    frequency measured in each run (zero crossings, and the FFT peak when
    numpy is present) is the requested one;
  - every sample equals the one this script synthesises on its own: a float
    phase step, a double phase, float sample values, truncation toward zero,
    the 16-bit wrap, and the fades.

Exit status 0 when every check holds, 1 with a message otherwise, 2 for bad
arguments.
"""

import argparse
import math
import struct
import sys
import wave

IMAGE_SIZE = 88244
FRAMES = 22050
RATE = 44100
HEADER = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 88236, b"WAVE", b"fmt ", 16, 1, 2,
                     44100, 176400, 4, 16, b"data", 88200)


def f32(x):
    """x rounded to the nearest 32-bit float."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def wrap16(v):
    return ((v + 32768) & 0xFFFF) - 32768


def trunc32(x):
    """Truncation toward zero to 32 bits; beyond the range 0x80000000."""
    if x != x or not (-2147483649.0 < x < 2147483648.0):
        return -2147483648
    return int(x)


def sine_run(freq, amplitude, calib, hv, hv_gain, samples):
    if calib == 0.0:
        calib = 1.0
    step = f32(3.141592653589793 * freq * 2 / 44100.0)
    out = []
    phase = 0.0
    for _ in range(samples):
        e = f32(math.sin(phase) * amplitude / calib)
        v = f32(e * hv_gain / 1.2) if hv else e
        out.append(wrap16(trunc32(v)))
        phase += step
    return out


def faded(run, freq):
    m = (44100 // freq) * 2
    step = f32(1.0 / m)
    run = list(run)
    g = 1.0 / m
    for j in range(m):
        if j < len(run):
            run[j] = wrap16(trunc32(g * run[j]))
        g += step
    g = 1.0 / m
    for j in range(m):
        k = len(run) - 1 - j
        if k >= 0:
            run[k] = wrap16(trunc32(g * run[k]))
        g += step
    return run


def burst_length(freq, periods):
    return (periods * 88200) // freq


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("file")
    p.add_argument("kind", choices=["calib1k", "calib50", "selective", "characteristic", "threshold"])
    p.add_argument("--freq", type=int)
    p.add_argument("--amplitude", type=int)
    p.add_argument("--hv", action="store_true")
    p.add_argument("--nonselective", action="store_true")
    p.add_argument("--left-count", type=int, default=0, choices=[0, 88200])
    p.add_argument("--ue", default="16384")
    p.add_argument("--ue50", default="16384")
    p.add_argument("--uu50", default="16384")
    return p.parse_args(argv)


def expected_runs(args):
    """The runs of the kind: {channel: (first frame, samples)}, with the
    frequency and the factors."""
    calib1k = f32(int(args.ue) / 16384.0)
    calib50 = f32(int(args.ue50) / 16384.0)
    hv_gain = f32(f32(int(args.uu50) / 16384.0) / calib50)
    k = args.kind
    if k == "calib1k":
        run = sine_run(1000, 16384, 0.0, 0, hv_gain, 11025)
        return 1000, {0: (0, run), 1: (11025, run)}
    if k == "calib50":
        run = sine_run(50, 16384, 0.0, 0, hv_gain, burst_length(50, 12) // 2)
        return 50, {0: (0, run), 1: (11025, run)}
    if k == "selective":
        freq = args.freq or 440
        amplitude, delay = (10000, 32) if freq == 440 else (7000, 14)
        run = sine_run(freq, amplitude, calib1k, 1, hv_gain, burst_length(freq, freq // 2) // 2)
        lagging = 0 if args.nonselective else 1
        return freq, {lagging: (delay, run), 1 - lagging: (0, run)}
    if k == "characteristic":
        freq = args.freq
        n = burst_length(freq, freq // 4)
        run = faded(sine_run(freq, args.amplitude, calib1k, args.hv, hv_gain, n // 2), freq)
        return freq, {0: (0, run), 1: (11025, run)}
    run = sine_run(50, args.amplitude, calib50, args.hv, hv_gain, 21609)
    runs = {1: (441, run)}
    if args.left_count == 88200:
        runs[0] = (0, sine_run(50, args.amplitude, calib50, args.hv, hv_gain, FRAMES))
    return 50, runs


def crossing_frequency(samples):
    """Frequency from the upward zero crossings, linearly interpolated."""
    times = []
    for i in range(1, len(samples)):
        a, b = samples[i - 1], samples[i]
        if a < 0 <= b:
            times.append(i - 1 + (-a) / (b - a))
    if len(times) < 2:
        return None
    return (len(times) - 1) / (times[-1] - times[0]) * RATE


def fft_frequency(samples):
    try:
        import numpy
    except ImportError:
        return None, None
    x = numpy.asarray(samples, dtype=float) * numpy.hanning(len(samples))
    spectrum = numpy.abs(numpy.fft.rfft(x))
    i = int(numpy.argmax(spectrum[1:])) + 1
    if 0 < i < len(spectrum) - 1:
        a, b, c = spectrum[i - 1], spectrum[i], spectrum[i + 1]
        i = i + 0.5 * (a - c) / (a - 2 * b + c)
    return i * RATE / len(samples), RATE / len(samples)


def main(argv):
    args = parse_args(argv)
    errors = []

    with open(args.file, "rb") as f:
        raw = f.read()
    if len(raw) != IMAGE_SIZE:
        errors.append("size is %d bytes, not %d" % (len(raw), IMAGE_SIZE))
    if raw[:44] != HEADER:
        errors.append("the header is not the canonical 44 bytes")

    with wave.open(args.file, "rb") as w:
        params = (w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes(), w.getcomptype())
        frames = w.readframes(w.getnframes())
    if params != (2, RATE, 2, FRAMES, "NONE"):
        errors.append("wave reads %r, not (2, 44100, 2, 22050, 'NONE')" % (params,))
    if errors:
        print("%s: %s" % (args.file, "; ".join(errors)))
        return 1

    data = struct.unpack("<%dh" % (2 * FRAMES), frames)
    channels = [list(data[0::2]), list(data[1::2])]

    freq, runs = expected_runs(args)
    for channel in (0, 1):
        name = ("left", "right")[channel]
        first, run = runs.get(channel, (0, []))
        run = run[:FRAMES - first]
        want = [0] * first + run + [0] * (FRAMES - first - len(run))
        bad = [f for f in range(FRAMES) if channels[channel][f] != want[f]]
        if bad:
            f = bad[0]
            errors.append("%s frame %d is %d, expected %d (%d frames differ)"
                          % (name, f, channels[channel][f], want[f], len(bad)))
        if not run:
            continue
        got = channels[channel][first:first + len(run)]
        measured = crossing_frequency(got)
        if measured is None or abs(measured / freq - 1) > 0.005:
            errors.append("%s run: zero crossings give %s Hz, not %d Hz" % (name, measured, freq))
        peak, resolution = fft_frequency(got)
        if peak is not None and abs(peak - freq) > resolution:
            errors.append("%s run: FFT peak at %.2f Hz, not %d Hz (bin %.2f Hz)"
                          % (name, peak, freq, resolution))

    if errors:
        print("%s: %s" % (args.file, "; ".join(errors)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
