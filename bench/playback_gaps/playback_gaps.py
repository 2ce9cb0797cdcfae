#!/usr/bin/python3
"""playback_gaps.py SOUND.RAW: the bursts of playsound_loop.exe (a constant
level, 0.5 s each) as the sink played them (a recording of its monitor,
44,100 Hz, 2 x 16 bit): silences of 64 frames or more part the sound into
pieces; two pieces that add up to no more than one burst are one burst
with a gap inside. Prints the bursts and the gaps (time, length)."""

import array
import os
import re
import sys


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    path = sys.argv[1]
    data = array.array("h")
    with open(path, "rb") as f:
        data.frombytes(f.read()[: os.path.getsize(path) // 4 * 4])
    if sys.byteorder != "little":
        data.byteswap()
    flags = bytes(map(bool, data[0::2]))
    pieces = []
    for m in re.finditer(rb"\x01+", flags):
        if pieces and m.start() - pieces[-1][1] < 64:
            pieces[-1] = (pieces[-1][0], m.end())
        else:
            pieces.append((m.start(), m.end()))
    gaps = [(b / 44100.0, (c - b) / 44.1) for (a, b), (c, d) in zip(pieces, pieces[1:])
            if (b - a) + (d - c) <= 22100 and c - b <= 4410]
    print("%d bursts, %d gaps inside a burst%s" % (len(pieces) - len(gaps), len(gaps),
          "".join(" %.2f s/%.1f ms" % g for g in gaps)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
