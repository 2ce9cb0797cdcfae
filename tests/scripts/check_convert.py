#!/usr/bin/python3
"""check_convert.py: `telvbench convert` against its contract, through an
independent COMTRADE reader (comtrade_reader.py) and independent readers of
the bench's three formats (below).

    check_convert.py table TELVBENCH SCRATCH_DIR [FIXTURE ...]
        One table over the recordings: the sample recordings (samples/),
        the recording fixtures of the tests (tests/fixtures/recording/, as
        files, where analyze accepts them), the COMTRADE fixtures
        (tests/fixtures/comtrade/) and recordings made here for the edges
        (-32768 in a channel, both ends in one, a fractional step, no
        channel map row, a file name with a comma and Cyrillic letters, one
        large enough to be written on several threads). Each is converted
        through every revision and type (.cfg/.dat and .cff); every output
        must hold the strict form (check_written), give back the source's
        samples bit for bit as a x stored + b, name its channels by their
        roles, name the bench and the source file, and give the step; and
        analyze of it must print exactly the step and the eleven results
        of analyze of the source.
    check_convert.py refusals TELVBENCH SCRATCH_DIR
        Bad arguments and refused recordings exit with status 2, writes
        that fail exit with status 1, and none leaves a file behind.

"Sample" is what the analysis reads: .DAT/.783 trunc(raw x scale / 32.768),
.TXT trunc(float32 value x 1000), -32768 outside the 16-bit range; for a
COMTRADE source the 16-bit sample of each analog channel (a x + b in
thousandths of V or A, else in its own unit, truncated; missing or out of
range -32768) and the 0/1 of each status channel.
"""

import glob
import json
import math
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
from decimal import Decimal
from fractions import Fraction

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import comtrade_reader  # noqa: E402
from check_support import par, profile_environment, write  # noqa: E402
import large_recording  # noqa: E402

RESULTS = ("OVZ1", "OVZ2", "OVZ31", "OVZ32", "OVZ4", "Okno", "StartOZZ", "EndOZZ",
           "StartOkno", "StartOVZ4", "EndOVZ2")
ROLES = ("ozz", "ovz1", "ovz2", "ovz31", "ovz4", "okno")
# The channel map: (text, channels) -> channels of ozz, ovz1, ovz2, ovz31, ovz4, okno.
CHANNEL_MAP = {(0, 8): (7, 0, 3, 5, 1, 4), (0, 7): (6, 0, 3, 5, 1, 4), (0, 6): (5, 0, 2, 4, 1, 3),
               (1, 8): (1, 2, 5, 7, 3, 6), (1, 7): (0, 1, 4, 6, 2, 5)}
# (revision, type, single file)
COMBOS = [(1999, "binary", False), (1999, "ascii", False),
          (2013, "binary", False), (2013, "ascii", False), (2013, "binary32", False), (2013, "float32", False),
          (2013, "binary", True), (2013, "ascii", True), (2013, "binary32", True), (2013, "float32", True)]


def run(tool, args, scratch, limit=None):
    env = profile_environment(scratch)

    def limited():
        if limit is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    p = subprocess.run([tool] + args, capture_output=True, env=env, timeout=300, preexec_fn=limited)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


# ---------------------------------------------------------------------------
# The sources' samples, read independently
# ---------------------------------------------------------------------------

def store(values):
    """Reals as stored samples: truncated; outside the range (or NaN) -32768."""
    v = np.asarray(values, dtype=np.float64)
    out = np.full(v.shape, -32768, dtype=np.int64)
    ok = (v > -32769.0) & (v < 32768.0)
    out[ok] = np.trunc(v[ok]).astype(np.int64)
    return out.astype(np.int16)


def binary_samples(raw, channels, n, scale):
    """Frame k's value i is sample k of channel i; samples the data do not
    reach are 0."""
    values = np.frombuffer(raw[:len(raw) // 2 * 2], dtype="<i2")[:channels * n].astype(np.float64)
    flat = np.zeros(channels * n, dtype=np.int16)
    flat[:len(values)] = store(values * (scale / 32.768))
    return flat.reshape(n, channels).T.copy()


def read_dat(path):
    par = open(path[:-3] + "par", "rb").read(250).ljust(250, b"\0")
    channels = struct.unpack_from("<H", par, 48)[0]
    n = struct.unpack_from("<i", par, 50)[0]
    step = struct.unpack_from("<f", par, 58)[0]
    scale = struct.unpack_from("<d", par, 130)[0]
    return binary_samples(open(path, "rb").read(), channels, n, scale), step, "dat"


def read_783(path):
    data = open(path, "rb").read()
    offset, channels, rate, scale_milli, n = (struct.unpack_from("<i", data, 4)[0], struct.unpack_from("<H", data, 12)[0],
                                              struct.unpack_from("<I", data, 18)[0], struct.unpack_from("<I", data, 22)[0],
                                              struct.unpack_from("<i", data, 26)[0])
    step = float(np.float32(1000000 // rate))
    return binary_samples(data[offset:], channels, n, scale_milli / 1000.0), step, "783"


def nearest_float32(text):
    """A decimal text rounded once to the nearest float32 (ties to even)."""
    x = Fraction(Decimal(text))
    f = np.float32(float(x))
    best = None
    bits = int(np.array(f, dtype=np.float32).view(np.uint32))
    for b in (bits - 1, bits, bits + 1):
        c = np.array(b & 0xFFFFFFFF, dtype=np.uint32).view(np.float32)[()]
        if not np.isfinite(c):
            continue
        key = (abs(Fraction(float(c)) - x), b & 1)
        if best is None or key < best[0]:
            best = (key, float(c))
    return best[1]


NUMBER = re.compile(rb"[ \t\n\v\f\r]*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)")


SPECIAL = re.compile(rb"[ \t\n\v\f\r]*([+-]?)(nan|inf)", re.IGNORECASE)


def scan_float(text):
    """The "%f" of a field: white space, then the longest decimal prefix
    (or nan, inf)."""
    m = SPECIAL.match(text)
    if m:
        return float(m.group(1).decode() + m.group(2).decode())
    m = NUMBER.match(text)
    if not m:
        return None
    return nearest_float32(m.group(1).decode("ascii"))


def read_txt(path):
    data = open(path, "rb").read()
    head = data[:500].split(b"\0")[0]

    def key(name, float_value=False):
        at = head.find(name)
        if at < 0:
            return 0
        m = NUMBER.match(head, at + len(name))
        if not m:
            return 0
        return nearest_float32(m.group(1).decode()) if float_value else int(float(m.group(1)))
    channels, n = key(b"Channels:\t"), key(b"Size:\t")
    step = key(b"Step:\t", True)
    if step == 0:
        step = float(np.float32(1000000.0 / key(b"Rate:\t", True)))
    body = data[head.find(b", V\r\n") + 5:].replace(b",", b".")
    samples = np.zeros((channels, n), dtype=np.int16)
    # Line 0 begins with the data's first byte; every later line with the
    # line feed that ends the one before. At most 1,023 bytes of a line count.
    starts = [0] + [m.start() for m in re.finditer(b"\n", body) if m.start() > 0]
    for index, start in enumerate(starts):
        if index >= n:
            break
        end = starts[index + 1] if index + 1 < len(starts) else len(body)
        line = body[start:end][:1023].split(b"\0")[0]
        tab = line.find(b"\t")
        rest = line[tab:] if tab >= 0 else b""
        if len(rest) <= 10:
            continue
        p = 0
        for j in range(channels):
            if p >= len(rest):
                break
            value = scan_float(rest[p:])
            samples[j, index] = store([float(value) * 1000.0 if value is not None else 0.0])[0]
            p += 1
            nxt = rest.find(b"\t", p)
            p = nxt if nxt >= 0 else len(rest)
    return samples, step, "txt"


def comtrade_sample(ch, x):
    return comtrade_reader.bench_samples(ch, x)


def read_comtrade(path):
    c = comtrade_reader.read(path)
    rows = [comtrade_sample(ch, c.stored[i]) for i, ch in enumerate(c.analog)]
    rows += [c.states[j].astype(np.int16) for j in range(len(c.status))]
    return np.array(rows, dtype=np.int16).reshape(len(rows), -1), float(np.float32(1e6 / c.rates[0][0])), "cfg"


def read_source(path):
    ext = path.rsplit(".", 1)[-1].lower()
    return {"dat": read_dat, "783": read_783, "txt": read_txt, "cfg": read_comtrade, "cff": read_comtrade}[ext](path)


# ---------------------------------------------------------------------------
# Recordings made for the edges
# ---------------------------------------------------------------------------

def header_783(channels, n, rate, scale_milli):
    return b".DT1" + struct.pack("<iiHiIIi", 30, 0, channels, 0, rate, scale_milli, n)


def timed_frames(n, channels, roles, rng, loud=1000):
    """Frames of a recording the analysis finds its instants in: the
    reference loud in the middle, contact pulses on the timed channels."""
    t = np.arange(n)
    data = rng.integers(-3, 4, (n, channels)).astype(np.float64)
    ozz, ovz1, ovz2, ovz31, ovz4, okno = roles
    data[:, ozz] = np.where((t > 0.3 * n) & (t < 0.6 * n), loud, 20) * np.sin(2 * np.pi * t / 40.0)
    for ch, spans in ((ovz1, [(0.2, 0.22), (0.58, 0.64)]), (ovz4, [(0.33, 0.4)]), (ovz2, [(0.45, 0.59)]),
                      (okno, [(0.31, 0.36), (0.37, 0.5)]), (ovz31, [(0.55, 0.7)])):
        for on, off in spans:
            data[(t >= on * n) & (t < off * n), ch] += 500
    return data


def make_edges(folder):
    rng = np.random.default_rng(17)
    made = []
    # 6 channels; raw values that overflow the samples: -32768 in ozz's and
    # ovz1's channels, never 32767 there.
    n = 3000
    frames = timed_frames(n, 6, CHANNEL_MAP[(0, 6)], rng)
    frames[100:140, 5] = -30000
    frames[200:210, 0] = 32000
    path = os.path.join(folder, "low-end.DAT")
    write(path, np.clip(frames, -32768, 32767).astype("<i2").tobytes())
    write(path[:-3] + "par", par(6, n, 100.0, 100.0))
    made.append(path)
    # 7 channels at 3000 Hz (a step of 333 us), scale 32.768 (the identity):
    # one channel holds both ends, which BINARY cannot keep.
    frames = timed_frames(n, 7, CHANNEL_MAP[(0, 7)], rng)
    frames[50, 2], frames[51, 2] = -32768, 32767
    path = os.path.join(folder, "both-ends.783")
    write(path, header_783(7, n, 3000, 32768) + np.clip(frames, -32768, 32767).astype("<i2").tobytes())
    made.append(path)
    # A .TXT export of 7 channels given by its rate: a step of 333.333 us.
    frames = timed_frames(1200, 7, CHANNEL_MAP[(1, 7)], rng)
    lines = [b"ADC recording export\r\nDuration:\t0,400 s\r\nChannels:\t7\r\nSize:\t1200\r\nStep:\t0\r\nRate:\t3000\r\n\r\n"
             b"Time, s" + b"".join(b"\tU%d, V" % (i + 1) for i in range(7)) + b"\r\n"]
    for k in range(1200):
        lines.append(("%.4f" % (k / 3000.0)).replace(".", ",").encode() +
                     b"".join(("\t%.3f" % (v / 1000.0)).replace(".", ",").encode() for v in frames[k]) + b"\r\n")
    path = os.path.join(folder, "rate3000.TXT")
    write(path, b"".join(lines))
    made.append(path)
    # 5 channels: no channel map row (no analysis; names ch1 ... ch5).
    path = os.path.join(folder, "five.DAT")
    write(path, rng.integers(-500, 500, 5 * 400).astype("<i2").tobytes())
    write(path[:-3] + "par", par(5, 400, 50.0, 10.0))
    made.append(path)
    # A name with a comma and Cyrillic letters.
    path = os.path.join(folder, "запись,1.DAT")
    shutil.copy(os.path.join(SOURCE, "samples", "telv_ovz.DAT"), path)
    shutil.copy(os.path.join(SOURCE, "samples", "telv_ovz.par"), path[:-3] + "par")
    made.append(path)
    return made


def make_comtrade_edge(folder):
    """A 1999 BINARY file from another recorder: a cp1251 station, A1 named
    ozz that is not the reference, the reference A2 (cp1251 "Ток", in V
    with a = 0.001), the five timed elements as status channels. Given with
    --roles ozz=A2, the written file names A2 ozz and A1 ch1, and its units
    are those of the samples (mV)."""
    rng = np.random.default_rng(23)
    n = 3000
    frames = timed_frames(n, 7, (1, 2, 3, 4, 5, 6), rng)
    analog = np.stack([rng.integers(-900, 900, n), np.round(frames[:, 1] * 1000)]).astype("<i2")
    states = [(frames[:, ch] > 250).astype(np.uint16) for ch in range(2, 7)]
    word = sum(st << j for j, st in enumerate(states)).astype("<u2")
    rec = np.zeros(n, dtype=[("n", "<u4"), ("t", "<u4"), ("a", "<i2", (2,)), ("d", "<u2")])
    rec["n"] = np.arange(1, n + 1)
    rec["t"] = np.arange(n) * 1000
    rec["a"] = analog.T
    rec["d"] = word
    cfg = ("Подстанция 7,РЗА-1,1999\r\n7,2A,5D\r\n"
           "1,ozz,,,mV,1,0,0,-32767,32767,1,1,P\r\n"
           "2,Ток,,,V,0.001,0,0,-32767,32767,1,1,S\r\n" +
           "".join("%d,%s,,,0\r\n" % (j + 1, role) for j, role in enumerate(ROLES[1:])) +
           "50\r\n1\r\n1000,%d\r\n24/12/2026,08:30:00.125000\r\n24/12/2026,08:30:01.000000\r\nBINARY\r\n1\r\n" % n)
    path = os.path.join(folder, "other-recorder.cfg")
    write(path, cfg.encode("cp1251"))
    write(path[:-3] + "dat", rec.tobytes())
    return path, ["--roles", "ozz=A2"], ["ch1", "ozz"], ["mV", "mV"]


def materialize_fixtures(folder):
    """The readers' fixtures of the tests as files (.fuzz_dat: the .PAR's
    250 bytes, then the .DAT)."""
    made = []
    for f in sorted(glob.glob(os.path.join(SOURCE, "tests", "fixtures", "recording", "*"))):
        base = os.path.join(folder, "fixture-" + os.path.basename(f).split(".")[0])
        data = open(f, "rb").read()
        if f.endswith(".fuzz_dat"):
            write(base + ".DAT", data[250:])
            write(base + ".par", data[:250])
            made.append(base + ".DAT")
        elif f.endswith(".fuzz_783"):
            write(base + ".783", data)
            made.append(base + ".783")
        elif f.endswith(".fuzz_txt"):
            write(base + ".TXT", data)
            made.append(base + ".TXT")
    return made


# ---------------------------------------------------------------------------
# The table
# ---------------------------------------------------------------------------

def analyze(tool, path, scratch, roles=()):
    code, out, err = run(tool, ["analyze", path, "--json"] + list(roles), scratch)
    obj = json.loads(out) if code in (0, 2) and out else None
    if code == 2 and obj is not None and not obj["analysed"]:
        code = 0   # accepted, but no analysis: still a recording to convert
    return code, obj, err


def field_text(name, ascii_only):
    out = []
    for ch in name[:64]:
        if ch == "," or ord(ch) < 0x20 or ord(ch) == 0x7F or (ascii_only and ord(ch) > 0x7F):
            out.append("_")
        else:
            out.append(ch)
    return "".join(out)


def expected_names(path, fmt, channels, comtrade_source):
    if comtrade_source is not None:
        return None
    names = ["ch%d" % (i + 1) for i in range(channels)]
    row = CHANNEL_MAP.get((1 if fmt == "txt" else 0, channels))
    if row:
        for role, ch in zip(ROLES, row):
            names[ch] = role
    return names


def check_one(tool, source, scratch, out_dir, combos, roles=(), want_names=None, want_units=None):
    failures = []
    name = os.path.basename(source)
    roles = list(roles)
    code, before, err = analyze(tool, source, scratch, roles)
    if code == 2 and "--roles" in err and source[-3:].lower() in ("cfg", "cff"):
        # A COMTRADE file whose channels bear no role names: its first six
        # channels (analog first) take the roles, given to both commands.
        c = comtrade_reader.read(source)
        channels = ["A%d" % ch["index"] for ch in c.analog] + ["D%d" % ch["index"] for ch in c.status]
        roles = ["--roles", ",".join("%s=%s" % pair for pair in zip(ROLES, channels))]
        code, before, err = analyze(tool, source, scratch, roles)
    if code != 0:
        return [], False   # analyze refuses it: not a recording of the table
    samples, step, fmt = read_source(source)
    comtrade_source = fmt if fmt == "cfg" else None
    names = expected_names(source, fmt, samples.shape[0], comtrade_source)
    both_ends = any((row == -32768).any() and (row == 32767).any() for row in samples)
    # A bench recording shorter than its header says is refused, and
    # written with --allow-short (its zeros as samples), warned each time.
    short = before.get("samplesMissing", 0) > 0
    if short:
        for old in glob.glob(os.path.join(out_dir, "out-*")):
            os.remove(old)
        code, _, err = run(tool, ["convert", source, "-o", os.path.join(out_dir, "out-short.cfg")], scratch)
        if code != 2 or "--allow-short" not in err or glob.glob(os.path.join(out_dir, "out-*")):
            failures.append("%s: short, without --allow-short: exit %d, %r" % (name, code, err))
    for rev, kind, single in combos:
        label = "%s %d %s %s" % (name, rev, kind, "cff" if single else "cfg")
        out = os.path.join(out_dir, "out-%d-%s.%s" % (rev, kind, "cff" if single else "cfg"))
        for old in glob.glob(os.path.join(out_dir, "out-*")):
            os.remove(old)
        code, stdout, err = run(tool, ["convert", source, "-o", out, "--rev", str(rev), "--type", kind] + roles +
                                (["--allow-short"] if short else []), scratch)
        if short:
            warned = "%d are missing and read as 0" % before["samplesMissing"]
            if warned not in err:
                failures.append("%s: short, but no warning: %r" % (label, err))
            err = "\n".join(l for l in err.splitlines() if warned not in l)
        left = sorted(os.listdir(out_dir))
        if kind == "binary" and both_ends and comtrade_source is None:
            if code != 2 or "holds both -32768 and 32767" not in err or left:
                failures.append("%s: both ends in one channel: exit %d, %r, left %r" % (label, code, err, left))
            continue
        if code == 2 and "its samples could not be read" in err and not before["analysed"] and not left:
            return failures, False   # analyze accepts it, but no samples load: nothing to convert
        # What convert may say of a COMTRADE source: its missing samples
        # (kept missing) and names that revision 1999 cannot hold.
        said = [l for l in err.splitlines()
                if not (comtrade_source is not None and
                        (re.search(r": [AD]\d+: \d+ of \d+ samples missing: written as missing", l) or
                         "its names are not all ASCII" in l))]
        if code != 0 or said:
            failures.append("%s: exit status %d, stderr %r" % (label, code, err))
            continue
        want_files = [os.path.basename(out)] + ([] if single else [os.path.basename(out)[:-3] + "dat"])
        if left != sorted(want_files):
            failures.append("%s: the folder holds %r" % (label, left))
        problems = comtrade_reader.check_written(out, missing_ok=comtrade_source is not None)
        if problems:
            failures.append("%s: %s" % (label, "; ".join(problems[:5])))
            continue
        c = comtrade_reader.read(out)
        if c.rev != rev or c.ft != kind.upper():
            failures.append("%s: revision %d, type %s" % (label, c.rev, c.ft))
        if comtrade_source is not None:
            src = comtrade_reader.read(source)
            want = (field_text(src.station, rev == 1999), field_text(src.device or name, rev == 1999))
        else:
            want = ("telvbench", field_text(name, rev == 1999))
        if (c.station, c.device) != want:
            failures.append("%s: station %r, device %r, not %r" % (label, c.station, c.device, want))
        got = np.array([c.values[i] for i in range(len(c.analog))] +
                       [c.states[j] for j in range(len(c.status))], dtype=np.float64).reshape(samples.shape[0], -1)
        # A sample missing in the source is missing in what is written.
        gaps = np.zeros(samples.shape, dtype=bool)
        if comtrade_source is not None:
            gaps[:len(src.analog)] = np.isnan(src.stored)
        if got.shape == samples.shape and not np.array_equal(np.isnan(got), gaps):
            failures.append("%s: missing samples at %r, the source's at %r" % (label, np.argwhere(np.isnan(got))[:4],
                                                                             np.argwhere(gaps)[:4]))
        got[gaps & np.isnan(got)] = -32768
        if got.shape != samples.shape or not np.array_equal(got, samples.astype(np.float64)):
            bad = "shape %r, not %r" % (got.shape, samples.shape) if got.shape != samples.shape else \
                "first difference at %r" % (tuple(int(v) for v in np.argwhere(got != samples)[0]),)
            failures.append("%s: samples differ from the source's: %s" % (label, bad))
        ids = [ch["id"] for ch in c.analog] + [ch["id"] for ch in c.status]
        if comtrade_source is not None and before["analysed"] and \
                any([i.lower() for i in ids].count(role) != 1 for role in ROLES):
            failures.append("%s: the roles are not named once each: %r" % (label, ids))
        if want_names is not None and [ch["id"] for ch in c.analog] != want_names:
            failures.append("%s: analog names %r, not %r" % (label, [ch["id"] for ch in c.analog], want_names))
        if want_units is not None and [ch["unit"] for ch in c.analog] != want_units:
            failures.append("%s: units %r, not %r" % (label, [ch["unit"] for ch in c.analog], want_units))
        if comtrade_source is not None:
            if ([(ch["ph"], ch["ccbm"]) for ch in c.analog + c.status] !=
                    [(field_text(ch.get("ph", ""), rev == 1999), field_text(ch.get("ccbm", ""), rev == 1999))
                     for ch in src.analog + src.status]):
                failures.append("%s: ph and ccbm are not the source's" % label)
            if rev == 2013 and src.rev == 2013 and (c.time_code, c.local_code) != (src.time_code, src.local_code):
                failures.append("%s: time codes %r, the source's %r" % (label, (c.time_code, c.local_code),
                                                                        (src.time_code, src.local_code)))
            sides = [(ch.get("primary", 1.0), ch.get("secondary", 1.0), ch.get("ps", "S")) for ch in src.analog]
            if [(ch["primary"], ch["secondary"], ch["ps"]) for ch in c.analog] != sides or \
                    [ch["normal"] for ch in c.status] != [ch["normal"] for ch in src.status]:
                failures.append("%s: primary, secondary, PS or the normal states are not the source's" % label)
            if (c.start_parts, c.trigger_parts) != (src.start_parts, src.trigger_parts):
                failures.append("%s: times %r %r, the source's %r %r" % (label, c.start, c.trigger, src.start, src.trigger))
        elif c.start != "01/01/1970,00:00:00.000000" or c.trigger != c.start:
            failures.append("%s: times %r %r for a source without a date" % (label, c.start, c.trigger))
        if names is not None and [ch["id"] for ch in c.analog] != names:
            failures.append("%s: channel names %r, not %r" % (label, [ch["id"] for ch in c.analog], names))
        if float(np.float32(1e6 / c.rates[0][0])) != float(np.float32(before["fStep"])):
            failures.append("%s: rate %r gives another step than %r" % (label, c.rates[0][0], before["fStep"]))
        if before["analysed"]:
            code, after, err = analyze(tool, out, scratch)
            if code != 0 or after is None:
                failures.append("%s: analyze of it: exit %d, %r" % (label, code, err))
            elif after["results"] != before["results"] or after["fStep"] != before["fStep"] or \
                    after["samplesPerChannel"] != before["samplesPerChannel"] or not after["analysed"]:
                failures.append("%s: analyze gives %r, the source %r" % (label, after, before))
    return failures, True


def check_table(tool, scratch, extra):
    failures = []
    sources = sorted(glob.glob(os.path.join(SOURCE, "samples", "telv_ovz.*")))
    sources = [s for s in sources if not s.endswith(".par")]
    sources += materialize_fixtures(scratch)
    sources += sorted(glob.glob(os.path.join(SOURCE, "tests", "fixtures", "comtrade", "*.cfg")))
    sources += sorted(glob.glob(os.path.join(SOURCE, "tests", "fixtures", "comtrade", "*.cff")))
    sources += make_edges(scratch)
    sources += extra
    out_dir = os.path.join(scratch, "out")
    os.makedirs(out_dir)
    taken = 0
    for source in sources:
        f, used = check_one(tool, source, scratch, out_dir, COMBOS)
        failures += f
        taken += used
        print("%s %s" % ("through the table:" if used else "not a recording analyze takes:", os.path.basename(source)))
    # Another recorder's file, its roles given.
    path, roles, names, units = make_comtrade_edge(scratch)
    f, used = check_one(tool, path, scratch, out_dir, COMBOS, roles, names, units)
    failures += f
    taken += used
    print("%s %s" % ("through the table:" if used else "NOT TAKEN:", os.path.basename(path)))
    if not used:
        failures.append("analyze refused %s" % path)
    # A recording large enough to be written on several threads: 8 x 1,000,000.
    large = large_recording.write_recording(scratch, "large", 1000000, 100.0)
    f, used = check_one(tool, large, scratch, out_dir, [(1999, "binary", False), (2013, "float32", True)])
    failures += f
    taken += used
    if taken < 10:
        failures.append("only %d recordings went through the table" % taken)
    print("check_convert: %d recordings through the table" % taken)
    return failures


# ---------------------------------------------------------------------------
# Refusals

COMTRADE_FIXTURE = os.path.join(SOURCE, "tests", "fixtures", "comtrade", "r1999_binary.cfg")
# ---------------------------------------------------------------------------

def check_refusals(tool, scratch):
    failures = []
    s = lambda name: os.path.join(scratch, name)
    sample = os.path.join(SOURCE, "samples", "telv_ovz.DAT")
    out = s("out")
    os.makedirs(out)
    o = lambda name: os.path.join(out, name)
    write(s("bad.783"), b".DT2" + bytes(60))
    write(s("rec.dat"), open(sample, "rb").read())
    write(s("rec.par"), open(sample[:-3] + "par", "rb").read())
    os.mkfifo(s("fifo.783"))
    shutil.copy(COMTRADE_FIXTURE, s("copy.cfg"))
    shutil.copy(COMTRADE_FIXTURE[:-3] + "dat", s("copy.dat"))

    refused = [
        # (why, arguments, a text stderr must hold)
        ("no arguments", ["convert"], "usage"),
        ("no output", ["convert", sample], "usage"),
        ("two recordings", ["convert", sample, sample, "-o", o("x.cfg")], "one recording at a time"),
        ("unknown option", ["convert", sample, "-o", o("x.cfg"), "--fast"], "unknown option"),
        ("-o twice", ["convert", sample, "-o", o("x.cfg"), "-o", o("y.cfg")], "-o needs one output file"),
        ("unknown type", ["convert", sample, "-o", o("x.cfg"), "--type", "int16"], "--type takes"),
        ("unknown revision", ["convert", sample, "-o", o("x.cfg"), "--rev", "1991"], "--rev takes 1999 or 2013"),
        ("output not .cfg/.cff", ["convert", sample, "-o", o("x.dat")], "must be NAME.cfg"),
        ("output without a name", ["convert", sample, "-o", o(".cfg")], "must be NAME.cfg"),
        (".cff in 1999", ["convert", sample, "-o", o("x.cff")], "a .cff file needs --rev 2013"),
        ("float32 in 1999", ["convert", sample, "-o", o("x.cfg"), "--type", "float32"], "float32 needs --rev 2013"),
        ("binary32 in 1999", ["convert", sample, "-o", o("x.cfg"), "--type", "binary32", "--rev", "1999"],
         "binary32 needs --rev 2013"),
        ("missing recording", ["convert", s("missing.DAT"), "-o", o("x.cfg")],
         "refused (cannot open it: No such file or directory)"),
        ("a FIFO", ["convert", s("fifo.783"), "-o", o("x.cfg")], "refused (not a regular file"),
        ("not a .783", ["convert", s("bad.783"), "-o", o("x.cfg")], "refused (the .783 header lacks its magic"),
        ("unknown extension", ["convert", s("bad.wav"), "-o", o("x.cfg")], "refused"),
        ("the .dat would be the recording", ["convert", s("rec.dat"), "-o", s("rec.cfg")],
         "(the same file); nothing written"),
        ("the .cfg would be the .par", ["convert", s("rec.dat"), "-o", s("rec.par")], "must be NAME.cfg"),
        ("--roles for a bench recording", ["convert", sample, "-o", o("x.cfg"), "--roles", "ozz=A1"],
         "--roles is for a COMTRADE recording"),
        ("--roles naming no channel", ["convert", COMTRADE_FIXTURE, "-o", o("x.cfg"), "--roles", "ozz=A99"], "refused ("),
        ("a COMTRADE file over itself", ["convert", s("copy.cfg"), "-o", s("copy.cfg")],
         "(the same file); nothing written"),
    ]
    for why, args, text in refused:
        code, stdout, err = run(tool, args, scratch)
        if code != 2 or stdout or text not in err:
            failures.append("%s: exit status %d, stdout %r, stderr %r (wanted %r)" % (why, code, stdout, err, text))
        if os.listdir(out):
            failures.append("%s: left %r" % (why, os.listdir(out)))
            for f in os.listdir(out):
                os.remove(o(f))
    if open(s("rec.dat"), "rb").read() != open(sample, "rb").read():
        failures.append("the recording was changed")

    # Writes that fail part way (the file size limit is below the data):
    # status 1, nothing left, and files already there untouched.
    write(o("old.cfg"), b"old cfg")
    write(o("old.dat"), b"old dat")
    for args in (["-o", o("x.cfg")], ["-o", o("x.cff"), "--rev", "2013"], ["-o", o("x.cfg"), "--type", "ascii"]):
        code, stdout, err = run(tool, ["convert", sample] + args, scratch, limit=50000)
        left = sorted(os.listdir(out))
        if code != 1 or "not written" not in err or left != ["old.cfg", "old.dat"]:
            failures.append("a write cut short %r: exit %d, stderr %r, left %r" % (args, code, err, left))
    if open(o("old.dat"), "rb").read() != b"old dat":
        failures.append("a failed write changed the old .dat")
    # A folder that does not exist.
    code, stdout, err = run(tool, ["convert", sample, "-o", o("none/x.cfg")], scratch)
    if code != 1 or "cannot create" not in err:
        failures.append("a missing folder: exit %d, stderr %r" % (code, err))
    # Files that are not an earlier output of this conversion are never
    # replaced, in any case of their extension: refused (status 2), named,
    # untouched. A bench recording X.DAT (with its X.PAR) beside X.TXT.
    bench = s("bench")
    os.makedirs(bench)
    b = lambda name: os.path.join(bench, name)
    txt = os.path.join(SOURCE, "samples", "telv_ovz.TXT")
    shutil.copy(txt, b("X.TXT"))
    shutil.copy(sample, b("X.DAT"))
    shutil.copy(sample[:-3] + "par", b("X.PAR"))
    kept = {n: open(b(n), "rb").read() for n in os.listdir(bench)}
    for why, args, named in (
            ("the bench recording beside it", ["convert", b("X.TXT"), "-o", b("X.CFG")], b("X.DAT")),
            ("the bench recording in another case", ["convert", b("X.TXT"), "-o", b("X.cfg")], b("X.DAT")),
            ("an old .cfg of another kind", ["convert", sample, "-o", o("old.cfg")], o("old.cfg")),
            ("an old .cff", ["convert", sample, "-o", o("old.cff"), "--rev", "2013"], o("old.cff"))):
        if why == "an old .cff":
            write(o("old.cff"), b"old cff")
        code, stdout, err = run(tool, args, scratch)
        if code != 2 or stdout or "refused: %s exists and is no earlier output of this conversion" % named not in err:
            failures.append("%s: exit %d, stdout %r, stderr %r" % (why, code, stdout, err))
    if {n: open(b(n), "rb").read() for n in os.listdir(bench)} != kept:
        failures.append("convert beside a bench recording changed the folder: %r" % sorted(os.listdir(bench)))
    if open(o("old.cfg"), "rb").read() != b"old cfg" or open(o("old.cff"), "rb").read() != b"old cff":
        failures.append("a refused conversion changed the old files")
    os.remove(o("old.cff"))
    # An earlier output of the same conversion is replaced whole (its .dat
    # made longer in between).
    code, stdout, err = run(tool, ["convert", sample, "-o", o("again.cfg")], scratch)
    write(o("again.dat"), bytes(10 ** 6))
    code, stdout, err = run(tool, ["convert", sample, "-o", o("again.cfg")], scratch)
    if code != 0 or os.path.getsize(o("again.dat")) != 8000 * (8 + 16) or \
            comtrade_reader.check_written(o("again.cfg")):
        failures.append("writing over an earlier output: exit %d, %r, %d bytes" %
                        (code, err, os.path.getsize(o("again.dat"))))
    if "again.cfg and " not in stdout or "COMTRADE 1999 BINARY, 8 channels of 8000 samples" not in stdout:
        failures.append("the summary line is %r" % stdout)
    # Names that 1999 cannot hold (the fixture's station is Cyrillic): 2013
    # unless 1999 is asked for, said either way.
    for args, rev, said in (([], 2013, "which revision 1999 cannot hold: written as 2013"),
                            (["--rev", "1999"], 1999, "revision 1999 holds them with '_'")):
        for old in glob.glob(o("names.*")):
            os.remove(old)
        code, stdout, err = run(tool, ["convert", COMTRADE_FIXTURE, "-o", o("names.cfg")] + args, scratch)
        c = comtrade_reader.read(o("names.cfg")) if code == 0 else None
        if code != 0 or said not in err or c.rev != rev or (rev == 2013 and c.station != "Подстанция Южная"):
            failures.append("names beyond ASCII %r: exit %d, %r, %r" % (args, code, err, c and (c.rev, c.station)))
    # The same output of another conversion (another type) is not that.
    code, stdout, err = run(tool, ["convert", sample, "-o", o("again.cfg"), "--type", "ascii"], scratch)
    if code != 2 or "again.cfg exists and is no earlier output" not in err:
        failures.append("another conversion over an output: exit %d, %r" % (code, err))
    # An upper-case .CFG gets a .DAT.
    code, stdout, err = run(tool, ["convert", sample, "-o", o("UP.CFG")], scratch)
    if code != 0 or not os.path.exists(o("UP.DAT")) or comtrade_reader.check_written(o("UP.CFG")):
        failures.append("UP.CFG: exit %d, %r, folder %r" % (code, err, os.listdir(out)))
    return failures


def main():
    mode, tool, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    failures = check_table(tool, scratch, sys.argv[4:]) if mode == "table" else check_refusals(tool, scratch)
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
