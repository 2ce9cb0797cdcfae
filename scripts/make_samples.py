#!/usr/bin/python3
"""make_samples.py: writes the sample recordings of samples/ - one
operating-time test per format - with the expected results of
`telvbench analyze --json` for each.

    /usr/bin/python3 scripts/make_samples.py [OUTPUT_DIR]   (default: samples/)

Every sample has 8 channels. One channel is the reference (ozz): a quiet
20 mV 50 Hz sine with a little noise, which rises to a 1000 mV 50 Hz sine
at sample S0 and falls quiet again after sample E. The loud sine starts and
ends at a crest (its length is a whole number of half periods), so:

  * StartOZZ = S0 + 1: the first sample at or above twice the quiet peak of
    the first 12 ms is the crest at S0 (the quiet part never reaches it).
  * EndOZZ = E: scanning down from past the quiet window, the last sample at
    or above the quiet level + 69 is the loud sine's last crest (the quiet
    part stays far below 69 mV).

Five channels are timed elements: a contact level (5 V, 3 V ...) while the
element is operated and about 0 V otherwise, with a few millivolts of noise.
They binarize to 1 exactly inside their pulses, since the noise is far below
two fifths of the level. The pulses are placed (per format below) so that:

  * OVZ1 = the length of the first complete ovz1 pulse inside
    [StartOZZ / 2, StartOZZ) (a pulse that straddles StartOZZ / 2 is
    skipped);
  * EndOVZ2 / OVZ2 = the last sample / the length of the ovz2 pulse that
    ends at or before EndOZZ;
  * StartOVZ4 / OVZ4 = the start / length of the first ovz4 pulse at or
    after StartOZZ;
  * OVZ32, OVZ31 = pulse end - EndOZZ, for the ovz1 and ovz31 pulses that
    are on at EndOZZ;
  * Okno / StartOkno = the first gap (run of 0s) longer than 4 samples,
    counting down from 2 x StartOZZ, between okno pulses / the last sample of
    the pulse below that gap; shorter gaps on the way are passed over.

The script derives the expected values twice: from the design (the table
EXPECTED of each sample) and by running an independent implementation of
the reading and of the analysis on the very bytes it wrote; it stops if the
two disagree. It writes samples/expected.json (file name -> the exact JSON
line) and samples/README.md.
"""
import json
import math
import os
import struct
import sys
from decimal import Decimal
from fractions import Fraction

# ---------------------------------------------------------------------------
# Signals (millivolts, one list per role)
# ---------------------------------------------------------------------------

ROLES = ("ozz", "ovz1", "ovz2", "ovz31", "ovz4", "okno")


class Noise:
    """A small deterministic noise source (a 31-bit linear congruential
    generator), so the samples are the same on every run."""

    def __init__(self, seed):
        self.state = seed

    def next(self, amplitude):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state % (2 * amplitude + 1)) - amplitude


def make_signals(design, noise):
    n = design["n"]
    half = design["half_period"]          # samples per 10 ms
    s0, end = design["ozz"]
    signals = {}
    ozz = []
    for k in range(n):
        if s0 <= k <= end:
            v = 1000.0 * math.cos(math.pi * (k - s0) / half)
        else:
            v = 20.0 * math.sin(math.pi * k / half)
        ozz.append(v + noise.next(4))
    signals["ozz"] = ozz
    for role in ROLES[1:]:
        level = design["level"]
        pulses = design["pulses"][role]
        channel = []
        for k in range(n):
            on = any(a <= k < b for a, b in pulses)
            channel.append((level if on else 0.0) + noise.next(5))
        signals[role] = channel
    # The two spare channels: a phase voltage and a current-like trace.
    signals["spare1"] = [230.0 * math.sin(math.pi * k / half + 1.0) + noise.next(3) for k in range(n)]
    signals["spare2"] = [float(noise.next(30)) for k in range(n)]
    return signals


# ---------------------------------------------------------------------------
# The reference implementation: conversion and analysis
# ---------------------------------------------------------------------------

def store_sample(x):
    """A real value as a stored sample: truncated toward zero; out of
    range (or not a number) gives -32768."""
    if not (-32769.0 < x < 32768.0):
        return -32768
    return int(math.trunc(x))


def binary_sample(raw, scale):
    return store_sample(raw * (scale / 32.768))


def nearest_float32(text):
    """The decimal text rounded once to the nearest 32-bit float (ties to
    even), as strtof / sscanf("%f") do."""
    x = Fraction(Decimal(text))
    f = struct.unpack("<f", struct.pack("<f", float(x)))[0]
    bits = struct.unpack("<I", struct.pack("<f", f))[0]
    best = None
    for b in (bits - 1, bits, bits + 1):
        c = struct.unpack("<f", struct.pack("<I", b & 0xFFFFFFFF))[0]
        if math.isinf(c) or math.isnan(c):
            continue
        key = (abs(Fraction(c) - x), b & 1)
        if best is None or key < best[0]:
            best = (key, c)
    return best[1]


def text_sample(text):
    return store_sample(float(nearest_float32(text.replace(",", "."))) * 1000.0)


def window_peak(ch, first, ms, end, step):
    if first >= end:
        return 0
    count = 1000.0 * ms / step
    count = int(math.trunc(count)) if math.isfinite(count) and abs(count) < 2 ** 31 else -(2 ** 31)
    stop = end if count < 1 else min(end, first + count)
    return max(abs(v) for v in ch[first:stop])


def binarize(ch):
    c = max(abs(v) for v in ch) if ch else 0
    t = (2 * c) // 5
    return [1 if abs(v) > t else 0 for v in ch]


def analyse(channels, step):
    """Returns the eleven results of the analysis of the given role channels
    (dict role -> list of samples)."""
    r = dict.fromkeys(("OVZ1", "OVZ2", "OVZ31", "OVZ32", "OVZ4", "Okno", "StartOZZ",
                       "EndOZZ", "StartOkno", "StartOVZ4", "EndOVZ2"), 0)
    ozz = channels["ozz"]
    n = len(ozz)
    thr = 2 * window_peak(ozz, 0, 12, n, step)
    first = next((k for k in range(n) if abs(ozz[k]) >= thr), n)
    if first >= n - 1:
        return r
    r["StartOZZ"] = start = first + 1
    p = start
    while True:
        m = window_peak(ozz, p, 25, n, step)
        p += 1000
        if m <= thr or p >= n:
            break
    e = window_peak(ozz, p, 30, n, step) if p < n else 0
    r["EndOZZ"] = end = next((k for k in range(min(p, n) - 1, -1, -1) if abs(ozz[k]) >= e + 69), 0)

    okno = binarize(channels["okno"])
    q = min(2 * start, n - 1)
    while r["Okno"] <= 4 and q > 0:
        ended = False
        while okno[q] != 0:
            q -= 1
            if q == 0:
                ended = True
                break
        if ended:
            break
        z = q
        while q > 0 and okno[q] != 1:
            q -= 1
        if q > 0:
            r["Okno"], r["StartOkno"] = z - q, q
        else:
            r["StartOkno"] = 0
            break

    ovz2 = binarize(channels["ovz2"])
    lo = start // 2
    k = end
    while k > lo and ovz2[k] != 1:
        k -= 1
    if k > lo:
        r["EndOVZ2"] = k
        while k > lo and ovz2[k] != 0:
            k -= 1
        if k > lo:
            r["OVZ2"] = r["EndOVZ2"] - k

    ovz4 = binarize(channels["ovz4"])
    k = start
    while k < n and ovz4[k] != 1:
        k += 1
    if k < n:
        s = k
        while k < n and ovz4[k] != 0:
            k += 1
        if k < n:
            r["OVZ4"], r["StartOVZ4"] = k - s, s

    ovz1 = binarize(channels["ovz1"])
    k = lo
    while k < start and ovz1[k] == 1:
        k += 1
    while k < start and ovz1[k] != 1:
        k += 1
    s = k
    while k < start and ovz1[k] != 0:
        k += 1
    if k < start:
        r["OVZ1"] = k - s

    if end == 0:
        return r

    def run_from(ch, s):
        return next((k - s for k in range(s, n) if ch[k] == 0), 0)

    r["OVZ32"] = run_from(ovz1, end)
    r["OVZ31"] = run_from(binarize(channels["ovz31"]), end)
    return r


# ---------------------------------------------------------------------------
# Writers
# ---------------------------------------------------------------------------

def to_raw(mv, scale):
    """The 16-bit raw value a recorder with full scale `scale` volts stores
    for mv millivolts."""
    return max(-32768, min(32767, int(round(mv * 32.768 / scale))))


def write_binary_frames(signals, order, scale):
    n = len(signals["ozz"])
    raw = [[to_raw(v, scale) for v in signals[role]] for role in order]
    frames = bytearray()
    for k in range(n):
        for ch in raw:
            frames += struct.pack("<h", ch[k])
    return bytes(frames), raw


def par_file(channels, n, step, scale):
    par = bytearray(250)
    par[0:16] = b"2571090,1618190\0"
    struct.pack_into("<H", par, 48, channels)
    struct.pack_into("<i", par, 50, n)
    struct.pack_into("<f", par, 58, step)
    struct.pack_into("<d", par, 130, scale)
    return bytes(par)


def header_783(channels, n, rate, scale_milli, offset=30):
    h = bytearray(30)
    h[0:4] = b".DT1"
    struct.pack_into("<i", h, 4, offset)
    struct.pack_into("<H", h, 12, channels)
    struct.pack_into("<I", h, 18, rate)
    struct.pack_into("<I", h, 22, scale_milli)
    struct.pack_into("<i", h, 26, n)
    return bytes(h)


def volts_text(mv):
    """mv millivolts as the exporter writes volts: three decimals, a
    decimal comma."""
    return ("%.3f" % (round(mv) / 1000.0)).replace(".", ",")


def txt_file(signals, order, n, rate, step_us):
    header = ("ADC recording export\r\n"
              "Duration:\t%s s\r\n"
              "Channels:\t%d\r\n"
              "Size:\t%d\r\n"
              "Step:\t0\r\n"
              "Rate:\t%d\r\n"
              "\r\n" % (volts_text(n * step_us / 1000.0), len(order), n, rate))
    header += "Time, s\t" + "\t".join("U%d, V" % (i + 1) for i in range(len(order))) + "\r\n"
    assert len(header) < 500
    lines = []
    texts = [[volts_text(v) for v in signals[role]] for role in order]
    for k in range(n):
        t = ("%.4f" % (k * step_us / 1e6)).replace(".", ",")
        lines.append(t + "\t" + "\t".join(texts[i][k] for i in range(len(order))) + "\r\n")
    return (header + "".join(lines)).encode("ascii"), texts


# ---------------------------------------------------------------------------
# The three samples
# ---------------------------------------------------------------------------

# Channel orders: which role each recorded channel carries. The channel map
# of the analysis: .DAT/.783 with 8 channels: ozz 7, ovz1 0, ovz2 3,
# ovz31 5, ovz4 1, okno 4; .TXT with 8 channels: ozz 1, ovz1 2, ovz2 5,
# ovz31 7, ovz4 3, okno 6.
ORDER_BINARY = ("ovz1", "ovz4", "spare1", "ovz2", "okno", "ovz31", "spare2", "ozz")
ORDER_TEXT = ("spare1", "ozz", "ovz1", "ovz4", "spare2", "ovz2", "okno", "ovz31")

SAMPLES = [
    {
        # .DAT + .PAR: 100 us step, 0.8 s, full scale 10 V. The quiet window
        # is found at StartOZZ + 3000, so EndOZZ comes from the scan below
        # StartOZZ + 4000 with the quiet level measured there.
        "name": "telv_ovz.DAT", "kind": "dat", "step": 100.0, "scale": 10.0,
        "n": 8000, "half_period": 100, "ozz": (2000, 4500), "level": 5000.0,
        "pulses": {
            "ovz1": [(1200, 1500), (4400, 5100)],   # OVZ1 300, OVZ32 5100-4500
            "ovz2": [(3000, 4000)],                 # EndOVZ2 3999, OVZ2 1000
            "ovz4": [(2600, 3050)],                 # StartOVZ4 2600, OVZ4 450
            "okno": [(2000, 3000), (3500, 3800), (3803, 4200)],  # gap of 3 passed over; gap 3000..3499: Okno 500, StartOkno 2999
            "ovz31": [(4300, 5300)],                # OVZ31 5300-4500
        },
        "expected": {"OVZ1": 300, "OVZ2": 1000, "OVZ31": 800, "OVZ32": 600, "OVZ4": 450,
                     "Okno": 500, "StartOZZ": 2001, "EndOZZ": 4500, "StartOkno": 2999,
                     "StartOVZ4": 2600, "EndOVZ2": 3999},
    },
    {
        # .783: 4,000 Hz (250 us), 1 s, stored scale 5000 (5 V). The okno
        # gap is exactly 5 samples, the shortest that counts.
        "name": "telv_ovz.783", "kind": "783", "rate": 4000, "scale_milli": 5000,
        "step": 250.0, "scale": 5.0,
        "n": 4000, "half_period": 40, "ozz": (800, 1840), "level": 3000.0,
        "pulses": {
            "ovz1": [(350, 420), (450, 600), (1800, 2100)],  # 350..419 straddles 400: skipped; OVZ1 150; OVZ32 2100-1840
            "ovz2": [(1200, 1700)],                 # EndOVZ2 1699, OVZ2 500
            "ovz4": [(1000, 1350)],                 # StartOVZ4 1000, OVZ4 350
            "okno": [(900, 1300), (1305, 1700)],    # gap 1300..1304: Okno 5, StartOkno 1299
            "ovz31": [(1500, 2300)],                # OVZ31 2300-1840
        },
        "expected": {"OVZ1": 150, "OVZ2": 500, "OVZ31": 460, "OVZ32": 260, "OVZ4": 350,
                     "Okno": 5, "StartOZZ": 801, "EndOZZ": 1840, "StartOkno": 1299,
                     "StartOVZ4": 1000, "EndOVZ2": 1699},
    },
    {
        # .TXT: "Step:\t0" and "Rate:\t2000" (500 us), 0.8 s, volts with a
        # decimal comma. The second 25 ms window is quiet, and p then lies
        # past the end: the quiet level is 0, the threshold 69 mV, and the
        # scan for EndOZZ starts at the last sample.
        "name": "telv_ovz.TXT", "kind": "txt", "rate": 2000, "step": 500.0, "scale": 32.768,
        "n": 1600, "half_period": 20, "ozz": (400, 900), "level": 5000.0,
        "pulses": {
            "ovz1": [(250, 330), (880, 1010)],      # OVZ1 80, OVZ32 1010-900
            "ovz2": [(600, 850)],                   # EndOVZ2 849, OVZ2 250
            "ovz4": [(520, 690)],                   # StartOVZ4 520, OVZ4 170
            "okno": [(300, 700), (760, 790), (792, 1000)],  # gap of 2 passed over; gap 700..759: Okno 60, StartOkno 699
            "ovz31": [(700, 1200)],                 # OVZ31 1200-900
        },
        "expected": {"OVZ1": 80, "OVZ2": 250, "OVZ31": 300, "OVZ32": 110, "OVZ4": 170,
                     "Okno": 60, "StartOZZ": 401, "EndOZZ": 900, "StartOkno": 699,
                     "StartOVZ4": 520, "EndOVZ2": 849},
    },
]

RESULT_ORDER = ("OVZ1", "OVZ2", "OVZ31", "OVZ32", "OVZ4", "Okno", "StartOZZ", "EndOZZ",
                "StartOkno", "StartOVZ4", "EndOVZ2")


def json_line(kind, channels, n, step, scale, analysed, results):
    """The exact line `telvbench analyze --json` prints."""
    res = ", ".join('"%s": %d' % (k, results[k]) for k in RESULT_ORDER)
    return ('{"format": "%s", "channels": %d, "samplesPerChannel": %d, "fStep": %s, '
            '"scale": %s, "analysed": %s, "results": {%s}}'
            % (kind, channels, n, "%.9g" % step, "%.17g" % scale,
               "true" if analysed else "false", res))


def build(sample, out_dir, noise_seed):
    noise = Noise(noise_seed)
    signals = make_signals(sample, noise)
    n = sample["n"]
    files = {}
    if sample["kind"] in ("dat", "783"):
        frames, raw = write_binary_frames(signals, ORDER_BINARY, sample["scale"])
        if sample["kind"] == "dat":
            files[sample["name"]] = frames
            files[sample["name"][:-3] + "par"] = par_file(8, n, sample["step"], sample["scale"])
        else:
            files[sample["name"]] = header_783(8, n, sample["rate"], sample["scale_milli"]) + frames
        converted = {role: [binary_sample(r, sample["scale"]) for r in raw[i]]
                     for i, role in enumerate(ORDER_BINARY)}
    else:
        data, texts = txt_file(signals, ORDER_TEXT, n, sample["rate"], sample["step"])
        files[sample["name"]] = data
        converted = {role: [text_sample(t) for t in texts[i]] for i, role in enumerate(ORDER_TEXT)}

    results = analyse(converted, sample["step"])
    if results != sample["expected"]:
        raise SystemExit("%s: the analysis gives %r, the design says %r"
                         % (sample["name"], results, sample["expected"]))
    for name, data in files.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        if len(data) >= 200 * 1024:
            raise SystemExit("%s: %d bytes, more than a sample should be" % (name, len(data)))
    return json_line(sample["kind"], 8, n, sample["step"], sample["scale"], True, results), files


README_HEAD = """# Sample recordings

Small recordings of an operating-time test, one per format, made by
`scripts/make_samples.py` (run `/usr/bin/python3 scripts/make_samples.py` to
write them again; the output is the same on every run). Each has 8 channels:
a reference channel that is quiet (20 mV, 50 Hz), rises to a 1000 mV 50 Hz
sine and falls quiet again, five timed-element channels with contact pulses,
and two spare channels. The script explains how each result follows from the
placing of the pulses, and checks it against an independent implementation
of the readers and the analysis.

`tests/analyze_cli.cmake` runs `telvbench analyze --json` on each file and
compares its output with `expected.json` (the same lines as below).

| file | format | step | scale | size |
|---|---|---|---|---|
"""


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "samples")
    os.makedirs(out_dir, exist_ok=True)
    expected = {}
    rows = []
    for seed, sample in enumerate(SAMPLES, start=1):
        line, files = build(sample, out_dir, seed)
        expected[sample["name"]] = line
        for name, data in files.items():
            rows.append("| %s | %s | %g us | %g | %d bytes |" % (
                name, sample["kind"] if name == sample["name"] else "parameters of " + sample["name"],
                sample["step"], sample["scale"], len(data)))
    with open(os.path.join(out_dir, "expected.json"), "w", newline="\n") as f:
        json.dump(expected, f, indent=2, sort_keys=True)
        f.write("\n")
    with open(os.path.join(out_dir, "README.md"), "w", newline="\n") as f:
        f.write(README_HEAD)
        f.write("\n".join(rows) + "\n\n")
        f.write("Expected output of `telvbench analyze --json FILE` (one line each; the\n"
                "results are counts of samples, seconds = count x fStep / 1,000,000):\n\n")
        for name in sorted(expected):
            f.write("%s:\n\n```\n%s\n```\n\n" % (name, expected[name]))
    for name in sorted(expected):
        print(name, expected[name])


if __name__ == "__main__":
    main()
