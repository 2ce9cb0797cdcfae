#!/usr/bin/python3
"""make_comtrade_fixtures.py: writes the small COMTRADE fixtures of the tests
into tests/fixtures/comtrade/, from the signals below (rerun it after a
change; the files are committed).

Every fixture holds one recording of the six roles at 1,000 Hz, 4,000
samples: ozz an analog channel (a burst from 1 s to 2 s), ovz1 ... okno
status channels or analog channels, plus channels that play no role.
"""

import math
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "comtrade")
N = 4000
RATE = 1000


def ozz_sample(k):
    """The reference: 100 quiet, 1000 loud over [1000, 2000), as samples."""
    amp = 1000 if 1000 <= k < 2000 else 100
    return int(round(amp * math.sin(2 * math.pi * 50 * k / RATE + 0.3)))


def runs(*spans):
    def f(k):
        return 1 if any(a <= k < b for a, b in spans) else 0
    return f


ROLE_SIGNALS = {
    "ovz1": runs((600, 700), (1998, 2100)),
    "ovz2": runs((1200, 1400)),
    "ovz31": runs((1998, 2050)),
    "ovz4": runs((1100, 1350)),
    "okno": runs((1500, 1800)),
}
STATUS_ROLES = ["ovz1", "ovz2", "ovz31", "ovz4", "okno"]


def cfg_text(lines, encoding="ascii"):
    return ("\r\n".join(lines) + "\r\n").encode(encoding)


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def binary_records(analog, status, vbytes, fmt, missing=()):
    """analog: list of functions k -> stored value; status: list of k -> 0/1."""
    out = bytearray()
    words = (len(status) + 15) // 16
    for k in range(N):
        out += struct.pack("<II", k + 1, k * 1000)
        for i, f in enumerate(analog):
            v = f(k)
            if (i, k) in missing:
                out += {2: b"\x00\x80", 4: b"\x00\x00\x00\x80"}[vbytes]
            else:
                out += struct.pack("<" + fmt, v)
        for w in range(words):
            bits = 0
            for j in range(16):
                c = w * 16 + j
                if c < len(status) and status[c](k):
                    bits |= 1 << j
            out += struct.pack("<H", bits)
    return bytes(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    zero = lambda k: 0

    # 1999 BINARY: cp1251 station name, an extra channel with 0x8000 marks,
    # the roles' ozz with a = 1, b = 0 in mV (its stored values are samples).
    lines = ["Подстанция Южная,РЗА-1,1999", "7,2A,5D",
             "1,ozz,A,Линия 1,mV,1,0,0,-32767,32767,1000,1,S",
             "2,Напряжение 3U0,N,Линия 1,V,0.01,0,0,-32767,32767,100,1,P"]
    lines += ["%d,%s,,,0" % (j + 1, r) for j, r in enumerate(STATUS_ROLES)]
    lines += ["50", "1", "%d,%d" % (RATE, N), "25/12/2026,10:15:30.000000", "25/12/2026,10:15:31.000000",
              "BINARY", "1"]
    write("r1999_binary.cfg", cfg_text(lines, "cp1251"))
    write("r1999_binary.dat", binary_records([ozz_sample, lambda k: k % 300 - 150],
                                             [ROLE_SIGNALS[r] for r in STATUS_ROLES], 2, "h",
                                             missing={(1, 5), (1, 6)}))

    # 1991 ASCII: mm/dd/yy, short channel lines; ozz in V with a non-trivial
    # a x + b (a sample is (a x + b) x 1000); an empty field marks a missing
    # value of the spare channel; ovz2 is an analog channel (binarized).
    lines = ["STATION 91,DEV", "8,3A,5D",
             "1,OZZ,A,,V,0.002,0.0005,0,-32767,32767",
             "2,ovz2,B,,mA,1,0,0,-32767,32767",
             "3,spare,C,,mA,1,0,0,-32767,32767"]
    lines += ["%d,%s,0" % (j + 1, r) for j, r in enumerate(["ovz1", "spare", "ovz31", "ovz4", "okno"])]
    lines += ["50", "1", "%d,%d" % (RATE, N), "12/25/91,10:15:30.000000", "12/25/91,10:15:31.000000", "ASCII"]
    write("r1991_ascii.cfg", cfg_text(lines))
    rows = []
    st = [ROLE_SIGNALS["ovz1"], zero, ROLE_SIGNALS["ovz31"], ROLE_SIGNALS["ovz4"], ROLE_SIGNALS["okno"]]
    for k in range(N):
        x = ozz_sample(k) // 2
        ovz2 = 3000 * ROLE_SIGNALS["ovz2"](k) + (k % 7)
        vals = [str(k + 1), str(k * 1000), str(x), str(ovz2), "" if k == 10 else str(k % 50)] + [str(f(k)) for f in st]
        rows.append(",".join(vals))
    write("r1991_ascii.dat", ("\r\n".join(rows) + "\r\n").encode("ascii"))

    # 2013 BINARY32: 17 status channels (two words), okno the 17th.
    status = ["ovz1", "ovz2", "ovz31", "ovz4"] + ["s%d" % i for i in range(5, 17)] + ["okno"]
    lines = ["Station 2013,Device 13,2013", "%d,1A,17D" % 18,
             "1,ozz,A,,kV,0.000001,0,0,-2147483647,2147483647,1,1,S"]
    lines += ["%d,%s,,,0" % (j + 1, r) for j, r in enumerate(status)]
    lines += ["50", "1", "%d,%d" % (RATE, N), "25/12/2026,10:15:30.000000000", "25/12/2026,10:15:31.000000000",
              "BINARY32", "1", "+3,+3", "0,0"]
    write("r2013_binary32.cfg", cfg_text(lines))
    write("r2013_binary32.dat", binary_records([ozz_sample],
                                               [ROLE_SIGNALS.get(r, runs((k0, k0 + 5))) for k0, r in
                                                enumerate(status)], 4, "i"))

    # 2013 FLOAT32: an endsamp that disagrees with the data.
    lines = ["Station F,Device F,2013", "6,1A,5D", "1,ozz,A,,mV,1,0,0,-1e6,1e6,1,1,S"]
    lines += ["%d,%s,,,0" % (j + 1, r) for j, r in enumerate(STATUS_ROLES)]
    lines += ["50", "1", "%d,%d" % (RATE, N + 5), "25/12/2026,10:15:30.000000", "25/12/2026,10:15:31.000000",
              "FLOAT32", "1", "+0,+0", "0,0"]
    write("r2013_float32.cfg", cfg_text(lines))
    write("r2013_float32.dat", binary_records([lambda k: ozz_sample(k) + 0.25], [ROLE_SIGNALS[r] for r in STATUS_ROLES],
                                              4, "f"))

    # 2013 .cff, BINARY, UTF-8, with roles under other names (given with
    # --roles).
    lines = ["Станция C,Device C,2013", "6,1A,5D", "1,Ток 3I0,A,,mA,1,0,0,-32767,32767,1,1,S"]
    lines += ["%d,%s,,,0" % (j + 1, "Выход %d" % (j + 1)) for j in range(5)]
    lines += ["50", "1", "%d,%d" % (RATE, N), "25/12/2026,10:15:30.000000", "25/12/2026,10:15:31.000000",
              "BINARY", "1", "+3,+3", "0,0"]
    data = binary_records([ozz_sample], [ROLE_SIGNALS[r] for r in STATUS_ROLES], 2, "h")
    cff = (b"--- file type: CFG ---\r\n" + cfg_text(lines, "utf-8") + b"--- file type: INF ---\r\n" +
           b"--- file type: HDR ---\r\nmade for the tests\r\n" +
           ("--- file type: DAT BINARY: %d ---\r\n" % len(data)).encode("ascii") + data)
    write("r2013.cff", cff)

    # As recorders write them: a revision year the tool does not know
    # (2001: read as 1999), ozz in V with a = 0.001 (its stored values are
    # the samples), gaps (missing values) in ozz before the fault and in the
    # analog output channel ovz2 inside its pulse, ovz1 a normally-closed
    # contact (y = 1, its states the other way round), and a ^Z ending the
    # .cfg without a line end. The same as a .cff with an ASCII part
    # without its byte count (gaps as empty fields).
    gaps = {(0, 499), (1, 1299), (1, 1300)}
    ovz2 = lambda k: 3000 * ROLE_SIGNALS["ovz2"](k) + (k % 7)
    closed = lambda k: 1 - ROLE_SIGNALS["ovz1"](k)
    st = [closed, ROLE_SIGNALS["ovz31"], ROLE_SIGNALS["ovz4"], ROLE_SIGNALS["okno"]]
    lines = ["Recorder station,REC-7,2001", "6,2A,4D",
             "1,ozz,A,Bay 1,V,0.001,0,0,-32767,32767,1,1,S",
             "2,ovz2,B,Bay 1,mA,1,0,0,-32767,32767,1,1,S",
             "1,ovz1,,,1", "2,ovz31,,,0", "3,ovz4,,,0", "4,okno,,,0",
             "50", "1", "%d,%d" % (RATE, N), "25/12/2026,10:15:30.000000", "25/12/2026,10:15:31.000000",
             "BINARY", "1"]
    write("recorder.cfg", cfg_text(lines)[:-2] + b"\x1a")
    write("recorder.dat", binary_records([ozz_sample, ovz2], st, 2, "h", missing=gaps))
    lines[0] = "Recorder station,REC-7,2020"
    lines[13] = "ASCII"
    lines += ["+3,+3", "F,0"]
    rows = []
    for k in range(N):
        vals = [str(k + 1), str(k * 1000)] + ["" if (i, k) in gaps else str(f(k)) for i, f in enumerate([ozz_sample, ovz2])]
        rows.append(",".join(vals + [str(f(k)) for f in st]))
    write("recorder.cff", b"--- file type: CFG ---\r\n" + cfg_text(lines) + b"--- file type: INF ---\r\n" +
          b"--- file type: HDR ---\r\n--- file type: DAT ASCII ---\r\n" + ("\r\n".join(rows) + "\r\n").encode("ascii"))


if __name__ == "__main__":
    main()
