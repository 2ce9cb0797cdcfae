#!/usr/bin/python3
"""fuzz-seeds.py: the seed inputs of one recording fuzz target.

    fuzz-seeds.py TARGET CORPUS_DIR [MAX_BYTES]

Writes into CORPUS_DIR, for TARGET (fuzz_dat, fuzz_783, fuzz_txt,
fuzz_comtrade, whose seeds are the COMTRADE fixtures cut short, or
fuzz_verdict, whose seeds are the report and nominal fixtures): the
kept corpus of fuzz/corpus/TARGET, the regression inputs
tests/fixtures/recording/*.TARGET, the sample recordings of samples/ (a
.DAT as the fuzz_dat input: its .PAR's 250 bytes, then the .DAT), and
thinned versions of the samples: every k-th sample or line, the header
patched to match, k chosen so that the thinned input has at most MAX_BYTES
bytes (default 16,384). The thinned inputs hold the same kinds of events,
and the fuzzer runs far more of them per second.
"""

import glob
import os
import shutil
import struct
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def thin_binary(data, head, channels_at, n_at, k, target):
    channels = struct.unpack_from("<H", data, channels_at)[0] or 1
    n = struct.unpack_from("<i", data, n_at)[0]
    frame = 2 * channels
    body = data[head:]
    thin = b"".join(body[i * frame:(i + 1) * frame] for i in range(0, len(body) // frame, k))
    data = bytearray(data[:head])
    struct.pack_into("<i", data, n_at, n // k)
    if target == "fuzz_dat":
        struct.pack_into("<f", data, 58, struct.unpack_from("<f", data, 58)[0] * k)
    else:
        struct.pack_into("<I", data, 18, max(1, struct.unpack_from("<I", data, 18)[0] // k))
    return bytes(data) + thin


def thin_text(data, k):
    end = data.index(b", V\r\n") + 5
    head = data[:end]
    for key in (b"Size:\t", b"Rate:\t"):
        if key in head:
            at = head.index(key) + len(key)
            stop = head.index(b"\r", at)
            value = int(float(head[at:stop].replace(b",", b".")) // k)
            head = head[:at] + str(value).encode() + head[stop:]
    if b"Step:\t" in head:
        at = head.index(b"Step:\t") + 6
        stop = head.index(b"\r", at)
        step = float(head[at:stop].replace(b",", b"."))
        if step:
            head = head[:at] + ("%g" % (step * k)).encode() + head[stop:]
    return head + b"\n".join(data[end:].split(b"\n")[::k])


def comtrade_seeds(corpus, limit):
    """The COMTRADE fixtures as fuzz_comtrade inputs: a .cfg, a zero byte and
    the first records of its .dat; a .cff with its DAT part cut to fit and
    its byte count patched."""
    import re
    folder = os.path.join(REPO, "tests", "fixtures", "comtrade")
    for cfg in sorted(glob.glob(os.path.join(folder, "*.cfg"))):
        dat = cfg[:-3] + "dat"
        head = open(cfg, "rb").read()
        data = open(dat, "rb").read() if os.path.exists(dat) else b""
        name = os.path.basename(cfg)
        open(os.path.join(corpus, name + ".seed"), "wb").write(head + b"\0" + data[:max(0, limit - len(head) - 1)])
    for cff in sorted(glob.glob(os.path.join(folder, "*.cff"))):
        data = open(cff, "rb").read()
        m = re.search(rb"--- file type: DAT (\w+): (\d+) ---\r\n", data)
        if not m:
            continue
        keep = max(0, limit - m.end() - 64)
        body = data[m.end():m.end() + keep]
        line = b"--- file type: DAT %s: %d ---\r\n" % (m.group(1), len(body))
        open(os.path.join(corpus, os.path.basename(cff) + ".seed"), "wb").write(data[:m.start()] + line + body)


def main():
    target, corpus = sys.argv[1], sys.argv[2]
    limit = int(sys.argv[3]) if len(sys.argv) > 3 else 16384
    os.makedirs(corpus, exist_ok=True)
    for f in glob.glob(os.path.join(REPO, "fuzz", "corpus", target, "*")):
        shutil.copy(f, corpus)
    for f in glob.glob(os.path.join(REPO, "tests", "fixtures", "recording", "*." + target)):
        shutil.copy(f, corpus)
    samples = []
    if target == "fuzz_comtrade":
        comtrade_seeds(corpus, limit)
        return
    if target == "fuzz_verdict":
        # Reports, archives and nominal files, each whole.
        for f in sorted(glob.glob(os.path.join(REPO, "tests", "fixtures", "report", "*")) +
                        glob.glob(os.path.join(REPO, "tests", "fixtures", "nominal", "*"))):
            shutil.copy(f, os.path.join(corpus, os.path.basename(f) + ".seed"))
        return
    if target == "fuzz_dat":
        for dat in sorted(glob.glob(os.path.join(REPO, "samples", "*.DAT"))):
            par = dat[:-3] + "par"
            if os.path.exists(par):
                samples.append((os.path.basename(dat), open(par, "rb").read()[:250].ljust(250, b"\0") +
                                open(dat, "rb").read()))
    else:
        ext = "*.783" if target == "fuzz_783" else "*.TXT"
        samples = [(os.path.basename(f), open(f, "rb").read())
                   for f in sorted(glob.glob(os.path.join(REPO, "samples", ext)))]
    for name, data in samples:
        open(os.path.join(corpus, name + ".seed"), "wb").write(data)
        k = 1
        while True:
            k *= 2
            if target == "fuzz_txt":
                if b", V\r\n" not in data:
                    break
                thin = thin_text(data, k)
            elif target == "fuzz_dat":
                thin = thin_binary(data, 250, 48, 50, k, target)
            else:
                thin = thin_binary(data, 30, 12, 26, k, target)
            if len(thin) <= limit:
                open(os.path.join(corpus, "thin-%d-%s" % (k, name)), "wb").write(thin)
                break


if __name__ == "__main__":
    main()
