#!/usr/bin/python3
"""comtrade_reader.py: a reader of COMTRADE files written from the format
alone (revisions 1991, 1999 and 2013; a .cfg with its .dat, or a .cff; the
file types ASCII, BINARY, BINARY32 and FLOAT32), with numpy, for checking
what `telvbench convert` writes. It shares nothing with the tool's code.

    comtrade_reader.py FILE.cfg|FILE.cff [--check]

prints the configuration and the first records; with --check it also
applies check_written() and prints what it finds.

read(path) gives a Comtrade: the configuration fields, the sample numbers,
the time stamps, the stored analog values (float64, NaN where missing),
their physical values a x stored + b, and the status channels (0/1).
check_written(path) lists every departure from the strict form a writer
must give: CR LF line ends, each line's field count for its revision, the
counts of line 2 against the channel lines, a data part of whole records
matching endsamp, sample numbers 1..n, time stamps following the rate,
no missing values (unless they are the source's), min/max holding the
data.
"""

import re
import sys
from fractions import Fraction

import numpy as np

TYPES = ("ASCII", "BINARY", "BINARY32", "FLOAT32")


class FormatError(Exception):
    pass


class Comtrade:
    pass


def split_cff(data):
    """The .cff's parts: {"CFG": bytes, "INF": bytes, "HDR": bytes,
    "DAT": bytes} and the DAT part's type and declared byte count."""
    parts = {}
    dat_type = None
    declared = None
    pos = 0
    marker = re.compile(rb"--- *file type: *([A-Za-z]+)(?: +([A-Za-z0-9]+))?(?:: *(\d+))? *---\r?\n",
                        re.IGNORECASE)
    matches = []
    while True:
        m = marker.search(data, pos)
        if not m:
            break
        matches.append(m)
        if m.group(1).upper() == b"DAT":
            break
        pos = m.end()
    if not matches:
        raise FormatError("no '--- file type: CFG ---' line")
    for i, m in enumerate(matches):
        kind = m.group(1).upper().decode("ascii")
        if kind == "DAT":
            dat_type = (m.group(2) or b"").upper().decode("ascii")
            if m.group(3) is None and dat_type != "ASCII":
                raise FormatError("the DAT marker has no byte count")
            # ASCII data may go without it: they run to the end of the file.
            declared = int(m.group(3)) if m.group(3) is not None else len(data) - m.end()
            if m.end() + declared > len(data):
                raise FormatError("the DAT byte count %d overruns the file" % declared)
            parts["DAT"] = data[m.end():m.end() + declared]
        else:
            end = matches[i + 1].start() if i + 1 < len(matches) else len(data)
            parts[kind] = data[m.end():end]
    if "CFG" not in parts or "DAT" not in parts:
        raise FormatError("a .cff needs a CFG and a DAT part")
    return parts, dat_type, declared


def decode_text(raw):
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("cp1251")


def parse_cfg(raw):
    raw = raw.split(b"\x1a")[0]   # a ^Z ends the text, as DOS-era writers leave it
    text = decode_text(raw)
    lines = text.replace("\r\n", "\n").split("\n")
    while lines and lines[-1] == "":
        lines.pop()
    it = iter(enumerate(lines, 1))

    def fields(expect=None):
        try:
            number, line = next(it)
        except StopIteration:
            raise FormatError("the .cfg ends early")
        f = [x.strip() for x in line.split(",")]
        if expect is not None and len(f) != expect:
            raise FormatError("line %d has %d fields, not %d: %r" % (number, len(f), expect, line))
        return number, f

    c = Comtrade()
    _, f = fields()
    c.station = f[0]
    c.device = f[1] if len(f) > 1 else ""
    # A year the format does not name is read as the nearest older one.
    c.rev_year = int(f[2]) if len(f) > 2 and f[2] else 1991
    c.rev = 2013 if c.rev_year >= 2013 else 1999 if c.rev_year >= 1999 else 1991
    _, f = fields(3)
    c.total = int(f[0])
    if not f[1].upper().endswith("A") or not f[2].upper().endswith("D"):
        raise FormatError("line 2 is not TT,##A,##D")
    na, nd = int(f[1][:-1]), int(f[2][:-1])
    if na + nd != c.total:
        raise FormatError("line 2: %d analog + %d status is not %d" % (na, nd, c.total))
    c.analog = []
    for _ in range(na):
        _, f = fields(10 if c.rev == 1991 else 13)
        ch = dict(index=int(f[0]), id=f[1], ph=f[2], ccbm=f[3], unit=f[4], a=float(f[5]), b=float(f[6]),
                  a_text=f[5], b_text=f[6],
                  skew=float(f[7]), min=float(f[8]), max=float(f[9]))
        if c.rev != 1991:
            ch.update(primary=float(f[10]), secondary=float(f[11]), ps=f[12].upper())
            if ch["ps"] not in ("P", "S"):
                raise FormatError("channel %d: PS is %r" % (ch["index"], f[12]))
        c.analog.append(ch)
    c.status = []
    for _ in range(nd):
        if c.rev == 1991:
            _, f = fields(3)
            c.status.append(dict(index=int(f[0]), id=f[1], ph="", ccbm="", normal=int(f[2])))
        else:
            _, f = fields(5)
            c.status.append(dict(index=int(f[0]), id=f[1], ph=f[2], ccbm=f[3], normal=int(f[4])))
    _, f = fields(1)
    c.lf = float(f[0])
    _, f = fields(1)
    c.nrates = int(f[0])
    c.rates = []
    for _ in range(max(c.nrates, 1)):
        _, f = fields(2)
        c.rates.append((float(f[0]), int(f[1])))
    for name in ("start", "trigger"):
        _, f = fields(2)
        date = f[0].split("/")
        if len(date) != 3 or not re.fullmatch(r"\d\d:\d\d:\d\d(\.\d+)?", f[1]):
            raise FormatError("%s time %r" % (name, ",".join(f)))
        setattr(c, name, ",".join(f))
        # (year, month, day, hh:mm:ss, microseconds): 1991 writes mm/dd/yy.
        if c.rev == 1991:
            month, day, year = (int(x) for x in date)
            year += 1900 if year < 100 else 0
        else:
            day, month, year = (int(x) for x in date)
        clock, _, fraction = f[1].partition(".")
        setattr(c, name + "_parts", (year, month, day, clock, int((fraction + "000000")[:6])))
    _, f = fields(1)
    c.ft = f[0].upper()
    if c.ft not in TYPES or (c.rev < 2013 and c.ft not in ("ASCII", "BINARY")):
        raise FormatError("file type %r in revision %d" % (f[0], c.rev))
    c.timemult = 1.0
    if c.rev >= 1999:
        _, f = fields(1)
        c.timemult = float(f[0])
    if c.rev >= 2013:
        _, f = fields(2)
        c.time_code, c.local_code = f
        _, f = fields(2)
        c.tmq_code, c.leapsec = f
    rest = list(it)
    if rest:
        raise FormatError("line %d and after: more lines than the revision has" % rest[0][0])
    c.lines = lines
    return c


def read_data(c, raw):
    na, nd = len(c.analog), len(c.status)
    words = (nd + 15) // 16
    if c.ft == "ASCII":
        text = raw.decode("ascii")
        rows = [r for r in text.replace("\r\n", "\n").split("\n") if r != ""]
        n = len(rows)
        c.sample_numbers = np.zeros(n, dtype=np.int64)
        c.timestamps = np.zeros(n, dtype=np.float64)
        c.stored = np.full((na, n), np.nan)
        c.states = np.zeros((nd, n), dtype=np.int64)
        for k, row in enumerate(rows):
            f = [x.strip() for x in row.split(",")]
            if len(f) != 2 + na + nd:
                raise FormatError("record %d has %d fields, not %d" % (k + 1, len(f), 2 + na + nd))
            c.sample_numbers[k] = int(f[0])
            c.timestamps[k] = float(f[1]) if f[1] else np.nan
            for i in range(na):
                if f[2 + i] != "":
                    c.stored[i, k] = float(f[2 + i])
            for j in range(nd):
                c.states[j, k] = int(f[2 + na + j])
        c.record_bytes = None
        return
    value = {"BINARY": ("<i2", 2), "BINARY32": ("<i4", 4), "FLOAT32": ("<f4", 4)}[c.ft]
    c.record_bytes = 8 + value[1] * na + 2 * words
    n = len(raw) // c.record_bytes
    c.trailing = len(raw) - n * c.record_bytes
    fields = [("n", "<u4"), ("t", "<u4")]
    if na:
        fields.append(("a", value[0], (na,)))
    if words:
        fields.append(("d", "<u2", (words,)))
    rec = np.frombuffer(raw, dtype=np.dtype(fields), count=n)
    c.sample_numbers = rec["n"].astype(np.int64)
    c.timestamps = rec["t"].astype(np.float64)
    stored = rec["a"].T.astype(np.float64) if na else np.zeros((0, n))
    if c.ft == "BINARY":
        stored[rec["a"].T == -32768] = np.nan
    elif c.ft == "BINARY32":
        stored[rec["a"].T == -2 ** 31] = np.nan
    c.stored = stored
    c.states = np.zeros((nd, n), dtype=np.int64)
    for j in range(nd):
        c.states[j] = (rec["d"][:, j // 16] >> (j % 16)) & 1


def bench_samples(ch, stored):
    """The 16-bit samples the bench analyses of a channel's stored values:
    a x + b in thousandths of V or A (millionths of kV or kA), computed on
    the decimals of a and b as written, truncated toward zero; -32768 for a
    missing value (NaN) or one beyond 16 bits. A value with a fraction
    (FLOAT32) is scaled in double precision, as a float reader would."""
    factor = {"V": 1000, "A": 1000, "kV": 1000000, "kA": 1000000}.get(ch["unit"], 1)
    a, b = Fraction(ch["a_text"]) * factor, Fraction(ch["b_text"]) * factor
    out = np.full(len(stored), -32768, dtype=np.int64)
    for k, x in enumerate(np.asarray(stored, dtype=np.float64)):
        if x != x:
            continue
        if x == int(x) and abs(x) <= 2 ** 31:
            v = a * int(x) + b
            v = int(v)   # toward zero
        else:
            f = (x * ch["a"] + ch["b"]) * factor
            if not (-32769.0 < f < 32768.0):
                continue
            v = int(f)
        if -32768 <= v <= 32767:
            out[k] = v
    return out.astype(np.int16)


def read(path):
    """The Comtrade of a .cfg (with the .dat beside it) or a .cff."""
    with open(path, "rb") as f:
        data = f.read()
    if path.lower().endswith(".cff"):
        parts, dat_type, declared = split_cff(data)
        cfg_raw, dat_raw = parts["CFG"], parts["DAT"]
        c = parse_cfg(cfg_raw)
        if dat_type != c.ft:
            raise FormatError("the DAT marker says %r, the CFG %r" % (dat_type, c.ft))
        c.cff_declared = declared
    else:
        cfg_raw = data
        c = parse_cfg(cfg_raw)
        dat = path[:-3] + ("DAT" if path[-3:] == "CFG" else "dat")
        with open(dat, "rb") as f:
            dat_raw = f.read()
    c.cfg_raw = cfg_raw
    c.dat_raw = dat_raw
    read_data(c, dat_raw)
    c.a = np.array([ch["a"] for ch in c.analog]).reshape(-1, 1)
    c.b = np.array([ch["b"] for ch in c.analog]).reshape(-1, 1)
    c.values = c.stored * c.a + c.b
    return c


def check_written(path, missing_ok=False):
    """The departures of a written file from the strict form; [] when none.
    missing_ok: missing values are the source's own (kept missing)."""
    failures = []
    try:
        c = read(path)
    except (FormatError, ValueError, OSError, UnicodeDecodeError) as e:
        return ["%s: %s" % (path, e)]
    raw = c.cfg_raw
    if not raw.endswith(b"\r\n"):
        failures.append("the .cfg does not end with CR LF")
    if raw.replace(b"\r\n", b"").count(b"\n") or raw.replace(b"\r\n", b"").count(b"\r"):
        failures.append("a .cfg line ends otherwise than CR LF")
    if c.ft == "ASCII":
        body = c.dat_raw
        if body and (not body.endswith(b"\r\n") or body.replace(b"\r\n", b"").count(b"\n")):
            failures.append("an ASCII .dat line ends otherwise than CR LF")
    else:
        if c.trailing:
            failures.append("the .dat holds %d bytes after its last whole record of %d" % (c.trailing, c.record_bytes))
    n = len(c.sample_numbers)
    if c.nrates != 1:
        failures.append("nrates is %d" % c.nrates)
    rate, endsamp = c.rates[0]
    if endsamp != n:
        failures.append("endsamp %d, records %d" % (endsamp, n))
    if not np.array_equal(c.sample_numbers, np.arange(1, n + 1)):
        failures.append("sample numbers are not 1..%d" % n)
    if rate > 0:
        step = 1e6 / rate
        expect = np.floor(np.arange(n) * float(np.float32(step)) / c.timemult + 0.5)
        if not np.array_equal(c.timestamps, expect):
            bad = int(np.argmax(c.timestamps != expect))
            failures.append("time stamp %d is %r, not %r" % (bad + 1, c.timestamps[bad], expect[bad]))
    if np.isnan(c.stored).any() and not missing_ok:
        failures.append("missing values in the data")
    for i, ch in enumerate(c.analog):
        if ch["index"] != i + 1:
            failures.append("analog channel %d is numbered %d" % (i + 1, ch["index"]))
        if n and not np.isnan(c.stored[i]).all() and (np.nanmin(c.stored[i]) < ch["min"] or np.nanmax(c.stored[i]) > ch["max"]):
            failures.append("channel %d: data outside min/max" % (i + 1))
    for j, ch in enumerate(c.status):
        if ch["index"] != j + 1:
            failures.append("status channel %d is numbered %d" % (j + 1, ch["index"]))
    if c.rev == 1999:
        try:
            raw.decode("ascii")
        except UnicodeDecodeError:
            failures.append("a 1999 .cfg that is not ASCII")
    return failures


def main():
    path = sys.argv[1]
    c = read(path)
    print("station %r, device %r, revision %d, %s, %d analog, %d status" %
          (c.station, c.device, c.rev, c.ft, len(c.analog), len(c.status)))
    print("rate %g Hz, %d records, timemult %g, start %s" % (c.rates[0][0], len(c.sample_numbers), c.timemult, c.start))
    for i, ch in enumerate(c.analog):
        print("A%d %s (%s) a=%g b=%g: %s" % (i + 1, ch["id"], ch["unit"], ch["a"], ch["b"], c.values[i, :8]))
    for j, ch in enumerate(c.status):
        print("D%d %s: %s" % (j + 1, ch["id"], c.states[j, :8]))
    if "--check" in sys.argv:
        failures = check_written(path)
        print("\n".join(failures) if failures else "check: the strict form holds")
        return 1 if failures else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
