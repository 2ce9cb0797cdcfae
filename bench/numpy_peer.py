#!/usr/bin/python3
"""numpy_peer.py: the peer that bench_recording measures the command-line
tool against - a reader of the same recording written with numpy (Debian's
python3-numpy), giving the same channel arrays: a .DAT with its .PAR as
np.fromfile, the frames transposed and scaled; a .TXT export as
np.loadtxt after its decimal commas became points.

    numpy_peer.py FILE.DAT|FILE.TXT

Prints the number of channels and samples per channel and the sum of the
first channel, so that the work cannot be skipped.
"""

import io
import struct
import sys

import numpy as np


def read_dat(path):
    par = open(path[:-3] + "par", "rb").read(250).ljust(250, b"\0")
    channels = struct.unpack_from("<H", par, 48)[0]
    n = struct.unpack_from("<i", par, 50)[0]
    scale = struct.unpack_from("<d", par, 130)[0]
    raw = np.fromfile(path, dtype="<i2", count=channels * n)
    frames = raw.reshape(-1, channels)
    values = np.trunc(frames.T * (scale / 32.768))
    values[(values < -32768) | (values > 32767)] = -32768
    return np.ascontiguousarray(values.astype(np.int16))


def read_txt(path):
    data = open(path, "rb").read()
    end = data.index(b", V\r\n") + 5
    text = data[end:].replace(b",", b".")
    values = np.loadtxt(io.BytesIO(text), delimiter="\t", dtype=np.float32, ndmin=2)[:, 1:]
    samples = np.trunc(values.astype(np.float64) * 1000.0)
    samples[(samples < -32768) | (samples > 32767)] = -32768
    return np.ascontiguousarray(samples.T.astype(np.int16))


def main():
    path = sys.argv[1]
    arrays = read_dat(path) if path.lower().endswith(".dat") else read_txt(path)
    print(arrays.shape[0], arrays.shape[1], int(arrays[0].sum(dtype=np.int64)))


if __name__ == "__main__":
    main()
