#!/usr/bin/python3
"""check_comtrade.py: `telvbench analyze` and `run` on COMTRADE recordings.

    check_comtrade.py analyze TELVBENCH FIXTURE_DIR SCRATCH_DIR
        Each fixture's --json results equal those of its twin: the same six
        role channels as 16-bit samples, decoded here from the format and
        written as a bench .783 recording (ozz = channel 8, ovz1 = 1,
        ovz2 = 4, ovz31 = 6, ovz4 = 2, okno = 5); --roles, the missing-roles
        listing, the endsamp mismatch and the names in the picture.
    check_comtrade.py refusals TELVBENCH SCRATCH_DIR
        Refused files exit with status 2, print nothing on stdout and name
        the line and field (or the file) on stderr, quickly; and what is
        said of files as recorders write them (gaps, clipped samples, an
        unknown revision year).
    check_comtrade.py table TELVBENCH SCRATCH_DIR
        One table of hand-made files as other recorders write them (absent
        records, time stamps only, units, primary values, roles, no
        records, the event at three pre-trigger lengths): each file's
        eleven results are computed here from how it was written.
"""

import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
from fractions import Fraction

from check_support import profile_environment

RESULTS = ("OVZ1", "OVZ2", "OVZ31", "OVZ32", "OVZ4", "Okno", "StartOZZ", "EndOZZ",
           "StartOkno", "StartOVZ4", "EndOVZ2")
ROLES = ("ozz", "ovz1", "ovz2", "ovz31", "ovz4", "okno")
TWIN_CHANNEL = {"ozz": 7, "ovz1": 0, "ovz2": 3, "ovz31": 5, "ovz4": 1, "okno": 4}


def run(tool, args, scratch, command="analyze"):
    env = profile_environment(scratch, TELVBENCH_SIM_SPEED="0")
    p = subprocess.run([tool, command] + args, capture_output=True, env=env, timeout=60)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


# ---------------------------------------------------------------------------
# An independent reading of the fixtures, from the format
# ---------------------------------------------------------------------------

def read_comtrade(path):
    """(channels, values): channels a list of dicts (kind, index, id, unit, a,
    b); values[c] the stored values of channel c (None for missing)."""
    raw = open(path, "rb").read()
    if path.lower().endswith(".cff"):
        m = re.search(rb"--- file type: DAT (\w+)(?:: (\d+))? ---\r\n", raw)
        head = raw[:m.start()]
        cfg = head[head.index(b"\n") + 1:]
        dat = raw[m.end():m.end() + int(m.group(2))] if m.group(2) else raw[m.end():]
    else:
        cfg = raw
        dat = open(path[:-3] + ("DAT" if path[-3:].isupper() else "dat"), "rb").read()
    cfg = cfg.split(b"\x1a")[0]
    try:
        text = cfg.decode("utf-8")
    except UnicodeDecodeError:
        text = cfg.decode("cp1251")
    lines = [l.strip() for l in text.replace("\r\n", "\n").split("\n")]
    counts = lines[1].split(",")
    na, nd = int(counts[1][:-1]), int(counts[2][:-1])
    chans = []
    for l in lines[2:2 + na]:
        f = [x.strip() for x in l.split(",")]
        chans.append(dict(kind="A", index=int(f[0]), id=f[1], unit=f[4], a=float(f[5]), b=float(f[6]),
                          a_text=f[5], b_text=f[6]))
    for l in lines[2 + na:2 + na + nd]:
        f = [x.strip() for x in l.split(",")]
        chans.append(dict(kind="D", index=int(f[0]), id=f[1], normal=int(f[-1] or 0)))
    rest = lines[2 + na + nd:]
    rate = float(rest[2].split(",")[0])
    ftype = rest[5].upper()
    values = [[] for _ in chans]
    if ftype == "ASCII":
        for line in dat.decode("ascii").split("\n"):
            if not line.strip():
                continue
            f = line.strip().split(",")
            for c in range(na + nd):
                v = f[2 + c].strip() if 2 + c < len(f) else ""
                values[c].append(None if v == "" else (int(v) if c >= na else float(v)))
    else:
        vb = 2 if ftype == "BINARY" else 4
        words = (nd + 15) // 16
        size = 8 + vb * na + 2 * words
        code = {"BINARY": "h", "BINARY32": "i", "FLOAT32": "f"}[ftype]
        miss = {"BINARY": -32768, "BINARY32": -2147483648}.get(ftype)
        for r in range(len(dat) // size):
            rec = dat[r * size:(r + 1) * size]
            for c in range(na):
                v = struct.unpack_from("<" + code, rec, 8 + vb * c)[0]
                values[c].append(None if v == miss else v)
            for j in range(nd):
                w = struct.unpack_from("<H", rec, 8 + vb * na + 2 * (j // 16))[0]
                values[na + j].append((w >> (j % 16)) & 1)
    return chans, values, rate


def sample(ch, x):
    """The analysis sample of a stored value: (a x + b) in thousandths of V
    or A on the decimals of a and b as written, truncated toward zero;
    -32,768 for a value beyond 16 bits (a missing value: None, the caller's)."""
    if x is None:
        return -32768
    factor = {"V": 1000, "A": 1000, "kV": 1000000, "kA": 1000000}.get(ch["unit"], 1)
    if x == int(x):
        v = int((Fraction(ch["a_text"]) * int(x) + Fraction(ch["b_text"])) * factor)
    else:
        f = (ch["a"] * x + ch["b"]) * factor
        if not (-32769.0 < f < 32768.0):
            return -32768
        v = int(f)
    return v if -32768 <= v <= 32767 else -32768


def write_twin(path, out783, roles):
    """The six role channels as the bench's .783 (8 channels, scale 32.768
    so that raw values are the samples)."""
    chans, values, rate = read_comtrade(path)
    n = len(values[0])
    frames = [[0] * 8 for _ in range(n)]
    for role in ROLES:
        c = roles[role]
        ch = chans[c]
        column = [None if values[c][k] is None else
                  sample(ch, values[c][k]) if ch["kind"] == "A" else int(values[c][k] != ch["normal"])
                  for k in range(n)]
        # A missing sample is a gap: it holds the sample before it (the
        # first one after it at the start).
        known = [v for v in column if v is not None]
        last = known[0] if known else 0
        for k in range(n):
            if column[k] is None:
                column[k] = last
            last = column[k]
            frames[k][TWIN_CHANNEL[role]] = column[k]
    head = b".DT1" + struct.pack("<i", 30) + b"\0" * 4 + struct.pack("<H", 8) + b"\0" * 4 + \
        struct.pack("<III", int(rate), 32768, n)
    with open(out783, "wb") as f:
        f.write(head + b"".join(struct.pack("<8h", *fr) for fr in frames))


def role_channels(path, given):
    chans, _, _ = read_comtrade(path)
    roles = {}
    for role in ROLES:
        if role in given:
            kind, index = given[role][0].upper(), int(given[role][1:])
            roles[role] = next(i for i, c in enumerate(chans) if c["kind"] == kind and c["index"] == index)
        else:
            roles[role] = next(i for i, c in enumerate(chans) if c["id"].lower() == role)
    return roles


FIXTURES = [
    # file, --roles, endsamp differs
    ("r1999_binary.cfg", None, False),
    ("r1991_ascii.cfg", None, False),
    ("r2013_binary32.cfg", None, False),
    ("r2013_float32.cfg", None, True),
    ("r2013.cff", "ozz=A1,ovz1=D1,ovz2=D2,ovz31=D3,ovz4=D4,okno=D5", False),
    ("recorder.cfg", None, False),
    ("recorder.cff", None, False),
]


def check_analyze(tool, fixtures, scratch):
    failures = []
    for name, roles, differs in FIXTURES:
        path = os.path.join(fixtures, name)
        args = [path, "--json"] + (["--roles", roles] if roles else [])
        code, out, err = run(tool, args, scratch)
        if code != 0:
            failures.append("%s: exit status %d, stderr %r" % (name, code, err))
            continue
        obj = json.loads(out)
        given = dict(r.split("=") for r in roles.split(",")) if roles else {}
        twin = os.path.join(scratch, name + ".783")
        write_twin(path, twin, role_channels(path, given))
        code2, out2, err2 = run(tool, [twin, "--json"], scratch)
        expected = json.loads(out2)
        if obj["results"] != expected["results"] or obj["fStep"] != expected["fStep"] or not obj["analysed"]:
            failures.append("%s: results %r, its .783 twin %r" % (name, obj["results"], expected["results"]))
        if not any(obj["results"][k] for k in RESULTS):
            failures.append("%s: no result found at all" % name)
        c = obj["comtrade"]
        if c["endsampDiffers"] != differs or ("endsamp says" in err) != differs:
            failures.append("%s: endsamp mismatch reported %r, stderr %r" % (name, c["endsampDiffers"], err))
        if obj["samplesPerChannel"] != c["records"] or obj["channels"] != len(read_comtrade(path)[0]):
            failures.append("%s: %r" % (name, obj))

    # The names as they read in JSON, text and the picture.
    code, out, err = run(tool, [os.path.join(fixtures, "r1999_binary.cfg"), "--json"], scratch)
    if json.loads(out)["comtrade"]["station"] != "Подстанция Южная":
        failures.append("the cp1251 station name reads %r" % json.loads(out)["comtrade"]["station"])
    # A backslash and a quote in a COMTRADE text come through the JSON
    # writer escaped: the text reads back as it stands.
    with open(os.path.join(fixtures, "r1991_ascii.cfg"), "rb") as f:
        cfg = f.read()
    station = 'C:\\Sub\\"South"'
    with open(os.path.join(scratch, "escaped.cfg"), "wb") as f:
        f.write(cfg.replace(b"STATION 91", station.encode("ascii"), 1))
    shutil.copyfile(os.path.join(fixtures, "r1991_ascii.dat"), os.path.join(scratch, "escaped.dat"))
    code, out, err = run(tool, [os.path.join(scratch, "escaped.cfg"), "--json"], scratch)
    try:
        read = json.loads(out)["comtrade"]["station"] if code == 0 else None
    except ValueError as e:
        read = "not JSON: %s" % e
    if read != station:
        failures.append("the station %r reads %r through the JSON (status %d, %r)" % (station, read, code, err))
    svg = os.path.join(scratch, "cff.svg")
    code, out, err = run(tool, [os.path.join(fixtures, "r2013.cff"), "--roles", FIXTURES[4][1], "--plot", svg], scratch)
    picture = open(svg, encoding="utf-8").read() if code == 0 else ""
    for label in ["Ток 3I0"] + ["Выход %d" % j for j in range(1, 6)]:
        if ">%s<" % label not in picture:
            failures.append("the picture lacks the channel label %r" % label)
    if "Станция C" not in out or "ozz    A1      Ток 3I0" not in out:
        failures.append("the text form lacks the station or roles:\n" + out)

    # A code page 1251 ch_id, given with --roles, names its lane in UTF-8.
    svg = os.path.join(scratch, "cp1251.svg")
    code, out, err = run(tool, [os.path.join(fixtures, "r1999_binary.cfg"), "--roles", "ozz=A2", "--plot", svg], scratch)
    picture = open(svg, encoding="utf-8").read() if code == 0 else ""
    if ">Напряжение 3U0<" not in picture or ">ovz1<" not in picture:
        failures.append("the picture of a cp1251 file lacks its channel names (exit %d, %r)" % (code, err))

    # --roles by ch_id, ASCII letters in any case; An/Dn in lower case.
    code, out, err = run(tool, [os.path.join(fixtures, "r2013.cff"), "--json", "--roles",
                                "ozz=Ток 3i0,ovz1=d1,ovz2=Выход 2,ovz31=D3,ovz4=D4,okno=D5"], scratch)
    if code != 0 or json.loads(out)["comtrade"]["roles"]["ovz2"]["channel"] != "D2":
        failures.append("--roles by ch_id: %d %r %r" % (code, out, err))

    # Missing roles: the channels listed, the missing roles named, no analysis.
    code, out, err = run(tool, [os.path.join(fixtures, "r2013.cff"), "--json", "--roles", "ozz=A1,ovz1=D1"], scratch)
    wanted = ["A1", "Ток 3I0", "mA", "D5", "Выход 5", "missing roles: ovz2 ovz31 ovz4 okno"]
    if code != 2 or out or not all(w in err for w in wanted):
        failures.append("missing roles: exit %d, stdout %r, stderr %r" % (code, out, err))

    # run --recording with --roles.
    code, out, err = run(tool, ["--stages", "6", "--recording", os.path.join(fixtures, "r2013.cff"), "--roles",
                                FIXTURES[4][1], "--json", "--save-dir", scratch], scratch, "run")
    if code != 0 or json.loads(out)["timing"]["StartOZZ"] != 1001:
        failures.append("run --recording: exit %d, %r %r" % (code, out[:200], err[-300:]))
    code, out, err = run(tool, ["--stages", "6", "--recording", os.path.join(fixtures, "r2013.cff"), "--json"],
                         scratch, "run")
    if code != 2 or "missing roles" not in err:
        failures.append("run --recording without roles: exit %d, %r" % (code, err[-300:]))
    return failures


# ---------------------------------------------------------------------------
# Refusals
# ---------------------------------------------------------------------------

def cfg(rate="1000", endsamp="3", ftype="BINARY", counts="6,1A,5D", unit="mV", head="S,D,1999"):
    lines = [head, counts, "1,ozz,A,,%s,1,0,0,-32767,32767,1,1,S" % unit]
    lines += ["%d,%s,,,0" % (j + 1, r) for j, r in enumerate(ROLES[1:])]
    lines += ["50", "1", "%s,%s" % (rate, endsamp), "25/12/2026,10:15:30.000000", "25/12/2026,10:15:31.000000",
              ftype, "1"]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def records(n):
    return b"".join(struct.pack("<IIhH", k + 1, k * 1000, 100 * (k % 5), 0) for k in range(n))


def check_refusals(tool, scratch):
    failures = []

    def case(name, cfg_bytes, dat_bytes, wanted, status=2, ext="cfg"):
        path = os.path.join(scratch, name + "." + ext)
        open(path, "wb").write(cfg_bytes)
        if dat_bytes is not None:
            open(os.path.join(scratch, name + ".dat"), "wb").write(dat_bytes)
        code, out, err = run(tool, [path, "--json"], scratch)
        if code != status or (status == 2 and out) or wanted not in err:
            failures.append("%s: exit %d, stdout %r, stderr %r (wanted %r)" % (name, code, out[:100], err, wanted))
        return out

    case("counts", cfg(counts="7,1A,5D"), records(3), ".cfg line 2, field 1 (TT)")
    case("counts-lines", cfg(counts="7,2A,5D"), records(3), ".cfg line 4 (analog channel 2)")
    case("rate0", cfg(rate="0"), records(3), ".cfg line 11, field 1 (samp)")
    case("rate-neg", cfg(rate="-5"), records(3), ".cfg line 11, field 1 (samp)")
    case("rate-nan", cfg(rate="NaN"), records(3), ".cfg line 11, field 1 (samp)")
    case("type", cfg(ftype="BINARY64"), records(3), ".cfg line 14, field 1 (ft)")
    case("no-dat", cfg(), None, "cannot open its data file")
    # endsamp claims 10^9 samples over three records: refused at once, in
    # little memory; a claim a few records off is read as the data hold it,
    # the mismatch said.
    case("endsamp", cfg(endsamp="1000000000"), records(3),
         ".cfg line 11, field 2 (endsamp): 1000000000 samples claimed, but the data hold 3 whole records")
    out = case("endsamp-near", cfg(endsamp="5"), records(3), "endsamp says 5", status=0)
    if out and json.loads(out)["comtrade"]["records"] != 3:
        failures.append("endsamp-near: %r" % out)
    # A cut last record is left out and said.
    case("cut", cfg(), records(3)[:-3], "the data end inside a record", status=0)
    # A .cff whose DAT part claims more bytes than it holds.
    cff = b"--- file type: CFG ---\r\n" + cfg() + b"--- file type: DAT BINARY: 9999 ---\r\n" + records(3)
    case("overrun", cff, None, "the DAT part claims 9999 bytes", ext="cff")
    # A FIFO as the .cfg, and as the .dat: refused, never waited on.
    if hasattr(os, "mkfifo"):
        fifo = os.path.join(scratch, "fifo.cfg")
        os.mkfifo(fifo)
        code, out, err = run(tool, [fifo], scratch)
        if code != 2 or "not a regular file" not in err:
            failures.append("fifo .cfg: exit %d, %r" % (code, err))
        open(os.path.join(scratch, "fifodat.cfg"), "wb").write(cfg())
        os.mkfifo(os.path.join(scratch, "fifodat.dat"))
        code, out, err = run(tool, [os.path.join(scratch, "fifodat.cfg")], scratch)
        if code != 2 or "is not a regular file" not in err:
            failures.append("fifo .dat: exit %d, %r" % (code, err))
    # --roles for a bench recording, and a bad --roles.
    code, out, err = run(tool, [os.path.join(scratch, "endsamp-near.cfg"), "--roles", "ozz=A9"], scratch)
    if code != 2 or "ozz=A9: the file has no channel" not in err:
        failures.append("bad --roles: exit %d, %r" % (code, err))
    # One channel for two roles, a status channel as ozz.
    for roles, wanted in (("ovz4=D1", "the roles ovz1 and ovz4 are both on channel D1"),
                          ("ozz=D5,okno=A1", "the role ozz is on the status channel D5: it needs an analog channel")):
        code, out, err = run(tool, [os.path.join(scratch, "endsamp-near.cfg"), "--roles", roles], scratch)
        if code != 2 or out or wanted not in err:
            failures.append("--roles %s: exit %d, %r" % (roles, code, err))
    # The .dat checked as the .cfg is: a field that is not a number.
    ascii = b"1,0,5,0,0,0,0,0\r\n2,1000,5x,0,0,0,0,0\r\n3,2000,7,0,0,0,0,0\r\n"
    case("garbage", cfg(ftype="ASCII"), ascii, '.dat line 2, field 3 (A1): "5x" is not a number')
    # ozz in kV with a = 1: every sample beyond the 16 bits, refused.
    case("kv", cfg(unit="kV"), records(3), "2 of the 3 samples of A1 (ozz, in kV) do not fit the 16-bit")
    return failures


def check_recorders(tool, scratch):
    """What analyze says of a file as recorders write it: its gaps and
    clipped samples per role (stderr and JSON, the results as without the
    gaps), an unknown revision year read as the nearest older one."""
    failures = []
    path = os.path.join(scratch, "gaps.cfg")
    n = 40
    values = [0 if k < 20 else 20000 * (1 if k % 2 else -1) for k in range(n)]
    states = [1 if 25 <= k < 30 else 0 for k in range(n)]
    lines = ["%d,%d,%d,%d,0,0,0,0" % (k + 1, 1000 * k, values[k], states[k]) for k in range(n)]
    with_gaps = list(lines)
    with_gaps[5] = "6,5000,,0,0,0,0,0"                 # ozz before the fault
    with_gaps[27] = "28,27000,20000,,0,0,0,0"          # ovz1 inside its pulse
    with_gaps[31] = "32,31000,40000,0,0,0,0,0"         # beyond the 16 bits
    plain = list(lines)
    plain[31] = "32,31000,32767,0,0,0,0,0"
    results = []
    for name, body, head in (("plain", plain, "S,D,1999"), ("gaps", with_gaps, "S,D,2005")):
        path = os.path.join(scratch, name + ".cfg")
        open(path, "wb").write(cfg(endsamp=str(n), ftype="ASCII", head=head))
        open(path[:-3] + "dat", "wb").write(("\r\n".join(body) + "\r\n").encode("ascii"))
        code, out, err = run(tool, [path, "--json"], scratch)
        if code != 0:
            failures.append("%s: exit %d, %r" % (name, code, err))
            return failures
        obj = json.loads(out)
        results.append(obj["results"])
    roles = obj["comtrade"]["roles"]
    if (roles["ozz"]["missing"], roles["ozz"]["clipped"], roles["ovz1"]["missing"], roles["ovz2"]["missing"]) != \
            (1, 1, 1, 0):
        failures.append("gaps: the roles' counts %r" % roles)
    for wanted in ("A1 (ozz): 1 of 40 samples missing: gaps, each holding the sample before it",
                   "D1 (ovz1): 1 of 40 samples missing", "A1 (ozz): 1 of 40 samples do not fit the 16-bit",
                   "rev_year 2005 is no revision this tool knows: read as 1999"):
        if wanted not in err:
            failures.append("gaps: stderr lacks %r: %r" % (wanted, err))
    if (obj["comtrade"]["revision"], obj["comtrade"]["revisionYear"]) != (1999, 2005):
        failures.append("gaps: revision %r" % obj["comtrade"])
    if results[0] != results[1] or not results[0]["StartOZZ"]:
        failures.append("gaps: results %r, without the gaps %r" % (results[1], results[0]))
    return failures


# ---------------------------------------------------------------------------
# One table of hand-made files, their results computed from how they were
# written
# ---------------------------------------------------------------------------

RATE = 1000            # Hz: one sample a millisecond
BENCH_PRE_MS = 200     # the bench recorder's pre-trigger


def spans(S):
    """The event as written, for a fault at sample S (the pre-trigger):
    ozz loud over [S, S + 1000); the runs of 1s of each output, and the
    runs of 0s of okno (1 elsewhere)."""
    E = S + 1000
    return {
        "ozz": (S, E),
        "ovz1": [(S - 200, S - 170), (S - 80, S - 30), (E - 1, E + 101)],
        "ovz2": [(S + 200, S + 400)],
        "ovz31": [(E - 1, E + 50)],
        "ovz4": [(S + 50, S + 300)],
        "okno0": [(S + 100, S + 160), (S + 250, S + 450)],
    }


def level(S, role, k):
    sp = spans(S)
    if role == "ozz":
        a, b = sp["ozz"]
        return (1000 if a <= k < b else 100) * (1 if k % 2 else -1)
    if role == "okno":
        return 0 if any(a <= k < b for a, b in sp["okno0"]) else 1
    return 1 if any(a <= k < b for a, b in sp[role]) else 0


def expected_results(S, n, from_event=False):
    """The eleven results of the written event: StartOZZ the first loud
    sample + 1, EndOZZ the last loud one; the windows from 2 x StartOZZ and
    StartOZZ / 2 (or, from the event, StartOZZ + and - the bench's own
    StartOZZ and its half); each run read off the spans as written."""
    sp = spans(S)
    start, end = S + 1, S + 1000 - 1
    bench = BENCH_PRE_MS * RATE // 1000 + 1
    q = start + bench if from_event else 2 * start
    lo = start - (bench - bench // 2) if from_event else start // 2
    q = min(q, n - 1)
    # okno: down from q over 1s to a 0, then over the 0s to the 1 below.
    zeros = [(a, b) for a, b in sp["okno0"] if a <= q]
    a, b = max(zeros)
    z = min(q, b - 1)
    okno, start_okno = z - (a - 1), a - 1
    # ovz1: the first whole run of 1s inside [lo, StartOZZ).
    inside = [(a, b) for a, b in sp["ovz1"] if a >= lo and b < start]
    ovz1 = min(inside)[1] - min(inside)[0] if inside else 0
    a2, b2 = sp["ovz2"][0]
    a4, b4 = sp["ovz4"][0]
    return {"OVZ1": ovz1, "OVZ2": b2 - a2, "OVZ31": sp["ovz31"][0][1] - end, "OVZ32": sp["ovz1"][2][1] - end,
            "OVZ4": b4 - a4, "Okno": okno, "StartOZZ": start, "EndOZZ": end, "StartOkno": start_okno,
            "StartOVZ4": a4, "EndOVZ2": b2 - 1}


def write_event(path, S=200, n=None, ftype="BINARY", rev="1999", unit="mV", a="1", ps="S", ratio=("1", "1"),
                absent=(), numbers=None, stamps=None, nrates=1, names=None, encoding="utf-8", extra_ozz=False,
                contact=None, empty=False, endsamp=None):
    """An event recording: ozz analog (stored value x, a x in unit gives
    the samples as written), the five outputs status channels (or, for the
    role in contact, an analog channel in V: 220 V where 1). Records at
    the positions not in absent, numbered position + 1 (or numbers(k,
    index)), time stamps position x 1000 us (or stamps(k, index))."""
    n = n or S + 3000
    names = names or {}
    analog = [("ozz", unit, a, ps)]
    if extra_ozz:
        analog.append(("OZZ", unit, a, "S"))
    if contact:
        analog.append((contact, "V", "1", "S"))
    status = [r for r in ROLES[1:] if r != contact]
    lines = ["Station,Recorder,%s" % rev, "%d,%dA,%dD" % (len(analog) + len(status), len(analog), len(status))]
    for i, (role, u, aa, p) in enumerate(analog):
        lines.append("%d,%s,,,%s,%s,0,0,-32767,32767,%s,%s,%s" % (i + 1, names.get(role, role), u, aa, ratio[0],
                                                                   ratio[1], p))
    lines += ["%d,%s,,,0" % (j + 1, names.get(r, r)) for j, r in enumerate(status)]
    count = 0 if empty else n - len([k for k in range(n) if k in absent])
    lines += ["50", "%d" % nrates, "%s,%d" % ("0" if nrates == 0 else str(RATE), endsamp if endsamp is not None
                                               else count and n), "25/12/2026,10:15:30.000000",
              "25/12/2026,10:15:31.000000", ftype, "1"]
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode(encoding))
    rows = []
    index = 0
    for k in range(n if not empty else 0):
        if k in absent:
            continue
        num = numbers(k, index) if numbers else k + 1
        stamp = stamps(k, index) if stamps else k * 1000
        index += 1
        vals = []
        for role, u, aa, p in analog:
            vals.append(220 * level(S, role, k) if role == contact else ozz_stored(level(S, "ozz", k), unit, aa, p, ratio))
        st = [level(S, r, k) for r in status]
        rows.append((num, stamp, vals, st))
    dat = path[:-3] + "dat"
    if ftype == "ASCII":
        with open(dat, "wb") as f:
            f.write("".join("%d,%d,%s\r\n" % (num, stamp, ",".join(str(v) for v in vals + st))
                            for num, stamp, vals, st in rows).encode("ascii"))
    else:
        with open(dat, "wb") as f:
            for num, stamp, vals, st in rows:
                bits = sum(b << j for j, b in enumerate(st))
                f.write(struct.pack("<II", num, stamp) + b"".join(struct.pack("<h", v) for v in vals) +
                        struct.pack("<H", bits))
    return path


UNIT_FACTOR = {"mv": 1, "мв": 1, "ma": 1, "ма": 1, "v": 1000, "в": 1000, "a": 1000, "а": 1000,
               "kv": 1000000, "кв": 1000000, "ka": 1000000, "ка": 1000000}


def ozz_stored(sample, unit, a, ps, ratio):
    """The stored value x whose a x in unit (on the primary side for P,
    through the ratio) is the sample, in thousandths of the unit."""
    f = Fraction(a) * UNIT_FACTOR.get(unit.lower(), 1)
    if ps.upper() == "P" and Fraction(ratio[0]) and Fraction(ratio[1]):
        f = f * Fraction(ratio[1]) / Fraction(ratio[0])
    elif ps.upper() == "P":
        f = f / 1100      # the values of a 110 kV : 100 V transformer, its ratio not written
    x = Fraction(sample) / f
    assert x.denominator == 1, (sample, unit, a)
    return int(x)


def check_table(tool, scratch):
    failures = []
    S = 200
    plain = expected_results(S, S + 3000)
    far = lambda S: expected_results(S, S + 3000)
    gone = set(range(40, 50)) | {100}    # before the event: later records would move
    cases = [
        # name, write_event arguments, --roles, extra args, (status, results or None, stderr wanted)
        ("plain", {}, None, [], (0, plain, None)),
        ("absent-binary", {"absent": gone}, None, [], (0, plain, "11 of the 3200 samples have no record")),
        ("absent-ascii", {"absent": gone, "ftype": "ASCII"}, None, [], (0, plain, "11 of the 3200 samples have no record")),
        ("nrates0", {"absent": gone, "nrates": 0, "numbers": lambda k, i: i + 1}, None, [],
         (0, plain, "placed by their time stamps")),
        ("nrates0-repeat", {"nrates": 0, "stamps": lambda k, i: (k - (k == 700)) * 1000}, None, [],
         (2, None, "record 701: time stamp 699000 after 699000")),
        ("numbered-on", {"absent": gone, "numbers": lambda k, i: k + 1000001}, None, [],
         (0, plain, "the sample numbers begin at 1000001")),
        ("repeat", {"numbers": lambda k, i: k + 1 - (k == 500)}, None, [],
         (2, None, "record 501: sample number 500 after 500")),
        ("backwards-ascii", {"numbers": lambda k, i: 3 if k == 900 else k + 1, "ftype": "ASCII"}, None, [],
         (2, None, "record 901: sample number 3 after 900")),
    ]
    for unit, a in (("V", "0.001"), ("kV", "0.000001"), ("mV", "1"), ("В", "0.001"), ("кВ", "0.000001"),
                    ("мВ", "1"), ("v", "0.001"), ("kv", "0.000001"), ("KV", "0.000001"), ("A", "0.001"),
                    ("kA", "0.000001"), ("mA", "1"), ("А", "0.001"), ("кА", "0.000001"), ("мА", "1")):
        for encoding in (("utf-8", "cp1251") if unit.lower() != unit.lower().encode("ascii", "ignore").decode() else
                         ("utf-8",)):
            cases.append(("unit-%s-%s" % (unit.encode("utf-8").hex(), encoding), {"unit": unit, "a": a, "encoding": encoding},
                          None, [], (0, plain, None)))
    cases += [
        ("unit-unknown", {"unit": "Hz"}, None, [], (2, None, 'A1 (ozz): the unit "Hz" is none of')),
        ("primary", {"unit": "kV", "a": "0.0011", "ps": "P", "ratio": ("110000", "100")}, None, [],
         (0, plain, "primary values: taken to the secondary side by 110000:100")),
        ("primary-p", {"unit": "kV", "a": "0.0011", "ps": "p", "ratio": ("110000", "100")}, None, [], (0, plain, None)),
        ("primary-no-ratio", {"unit": "kV", "a": "0.0011", "ps": "P", "ratio": ("0", "100")}, None, [],
         (2, None, "primary values without a usable ratio")),
        ("secondary", {"unit": "V", "a": "0.001", "ps": "S", "ratio": ("110000", "100")}, None, [], (0, plain, None)),
        ("two-ozz", {"extra_ozz": True}, None, [], (2, None, "the role ozz matches two channels by name: A1 (ozz) and A2 (OZZ)")),
        ("two-ozz-roles", {"extra_ozz": True}, "ozz=A2", [], (0, plain, None)),
        ("contact-220V", {"contact": "okno"}, None, [], (0, plain, "beyond the 16 bits")),   # energised most of the time
        ("cyrillic-roles", {"names": {"ovz1": "Выход РЕЛЕ", "ozz": "Ток Нулевой"}}, "ovz1=выход реле,ozz=ТОК НУЛЕВОЙ", [],
         (0, plain, None)),
        ("cyrillic-roles-1251", {"names": {"ovz1": "Выход РЕЛЕ"}, "encoding": "cp1251"}, "ovz1=выход реле", [],
         (0, plain, None)),
        ("no-records", {"empty": True}, None, [], (2, None, "no analysis")),
    ]
    # The same event with three pre-trigger lengths: with --from-event the
    # same durations; without, the windows as 2 x StartOZZ puts them, and a
    # warning naming the option when the pre-trigger is more than 20 % off
    # the bench recorder's.
    for pre in (200, 500, 1000):
        cases.append(("pre-%d" % pre, {"S": pre}, None, [], (0, expected_results(pre, pre + 3000),
                                                             "--from-event" if pre != 200 else None)))
        cases.append(("pre-%d-from-event" % pre, {"S": pre}, None, ["--from-event"],
                      (0, expected_results(pre, pre + 3000, True), None)))
    for name, kwargs, roles, extra, (status, results, wanted) in cases:
        path = write_event(os.path.join(scratch, name + ".cfg"), **kwargs)
        args = [path, "--json"] + (["--roles", roles] if roles else []) + extra
        code, out, err = run(tool, args, scratch)
        obj = json.loads(out) if out.strip() else None
        got = obj["results"] if obj else None
        if code != status or (results is not None and got != results) or (wanted and wanted not in err) or \
                (status == 2 and results is None and out and "no analysis" not in err) or \
                (wanted is None and "warning" in err):
            failures.append("%s: exit %d (wanted %d), results %r\n    wanted %r\n    stderr %r (wanted %r)" %
                            (name, code, status, got, results, err, wanted))
    # The durations of the three pre-triggers agree with --from-event.
    durations = lambda r: {k: r[k] for k in ("OVZ1", "OVZ2", "OVZ31", "OVZ32", "OVZ4", "Okno")}
    if len({tuple(sorted(durations(expected_results(p, p + 3000, True)).items())) for p in (200, 500, 1000)}) != 1:
        failures.append("the three pre-triggers' durations differ with --from-event")
    # Stage 6 of run: the same, with --from-event or the profile's FromEvent=1.
    keyed = os.path.join(scratch, "keyed")
    os.makedirs(keyed, exist_ok=True)
    with open(os.path.join(keyed, "profile.ini"), "w") as f:
        f.write("[telv]\nFromEvent=1\n")
    pre = os.path.join(scratch, "pre-500.cfg")
    for extra, where, from_event in (([], scratch, False), (["--from-event"], scratch, True), ([], keyed, True)):
        code, out, err = run(tool, ["--stages", "6", "--recording", pre, "--json", "--report",
                                    os.path.join(where, "report.txt")] + extra, where, "run")
        timing = json.loads(out)["timing"] if code == 0 else None
        if timing != expected_results(500, 3500, from_event) or ("--from-event" in err) == from_event:
            failures.append("run %r (profile in %s): exit %d, timing %r, stderr %r" % (extra, where, code, timing,
                                                                                      err[-400:]))
    # convert, which writes the records one after another, refuses absent ones.
    out_cfg = os.path.join(scratch, "converted.cfg")
    code, out, err = run(tool, [os.path.join(scratch, "absent-binary.cfg"), "-o", out_cfg], scratch, "convert")
    if code != 2 or "sample numbers skip 11 records" not in err or os.path.exists(out_cfg):
        failures.append("convert of absent records: exit %d, %r" % (code, err))
    # The channel list pads Cyrillic names by characters: the units line up.
    code, out, err = run(tool, [os.path.join(scratch, "cyrillic-roles.cfg")], scratch)
    listed = [l for l in err.split("\n") if l.startswith("  A1 ")]
    if code != 2 or not listed or listed[0].index("mV") != 35:
        failures.append("the channel list of a Cyrillic file: %r" % err)
    # The text form prints numbers in their shortest exact form.
    code, out, err = run(tool, [os.path.join(scratch, "plain.cfg")], scratch)
    if "Scale: 1\nCOMTRADE" not in out or "Rate: 1000 Hz" not in out or "Channels: 6\n" not in out:
        failures.append("the text form: %r" % out[:300])
    # analyze X.dat where X.cfg lies beside it names X.cfg.
    code, out, err = run(tool, [os.path.join(scratch, "plain.dat")], scratch)
    if code != 2 or "plain.cfg" not in err or "COMTRADE" not in err:
        failures.append("analyze plain.dat: exit %d, %r" % (code, err))
    return failures


def main():
    mode, tool = sys.argv[1], sys.argv[2]
    scratch = sys.argv[-1]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    failures = check_analyze(tool, sys.argv[3], scratch) if mode == "analyze" else \
        check_table(tool, scratch) if mode == "table" else check_refusals(tool, scratch) + check_recorders(tool, scratch)
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
