#!/usr/bin/python3
"""tone_check.py: checks sound captured from the null output's monitor
(raw signed 16-bit little-endian stereo at 44,100 Hz, as parec writes it)
against what the Windows program must have played.

  tone_check.py FILE alternate --freq F --peak P
      a tone of F Hz that alternates between the channels (left, then
      right, each about a quarter second), peaking at P
  tone_check.py FILE lag --freq F --peak P --lag FRAMES
      the same tone of F Hz on both channels at once, peaking at P, the
      right channel FRAMES frames behind the left (negative: the left lags)
  tone_check.py FILE silence
      nothing sounds: every sample is 0
  tone_check.py FILE peaks --left P --right P
      the loudest sample of each channel is P (a whole run's bursts)

Levels are checked within 1 %, frequencies within 1 %, the lag within half
a frame. Except for "peaks", the first --skip seconds (default 0.5) are
left out: the sound that played before the last change may still be in
the output's buffer for some milliseconds.
Prints one "ok:" line per check, or "FAIL:" and exits 1.
"""
import argparse
import sys

import numpy as np

RATE = 44100
BLOCK = 441  # 10 ms


def load(path, skip):
    data = np.fromfile(path, dtype="<i2")[int(skip * RATE) * 2 :]
    if data.size < 2 * RATE // 2:
        fail(f"only {data.size // 2} frames captured from the null output")
    frames = data[: data.size // 2 * 2].reshape(-1, 2).astype(np.float64)
    return frames[:, 0], frames[:, 1]


failures = 0


def fail(what):
    print(f"FAIL: {what}")
    sys.exit(1)


def check(ok, what):
    global failures
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures += 1


def active_blocks(channel, threshold):
    n = channel.size // BLOCK
    peaks = np.abs(channel[: n * BLOCK]).reshape(n, BLOCK).max(axis=1)
    return peaks > threshold


def runs(mask):
    """(first, end) sample ranges of the runs of marked blocks."""
    out, first = [], None
    for i, on in enumerate(list(mask) + [False]):
        if on and first is None:
            first = i
        elif not on and first is not None:
            out.append((first * BLOCK, i * BLOCK))
            first = None
    return out


def frequency(channel, mask):
    """The tone's frequency over the blocks that mask marks: upward zero
    crossings, interpolated, within each run of blocks; periods counted
    over every run together. 0 when there are too few."""
    periods, span = 0, 0.0
    for first, end in runs(mask):
        x = channel[first:end]
        up = np.nonzero((x[:-1] < 0) & (x[1:] >= 0))[0]
        if up.size < 3:
            continue
        at = up + (-x[up]) / (x[up + 1] - x[up])
        periods += up.size - 1
        span += at[-1] - at[0]
    return periods * RATE / span if span > 0 else 0.0


def phase(x, freq):
    t = np.arange(x.size) * (2 * np.pi * freq / RATE)
    return np.arctan2(np.dot(x, np.sin(t)), np.dot(x, np.cos(t)))


def near(value, expected, tolerance=0.01):
    return abs(value - expected) <= tolerance * abs(expected)


def check_tone(name, channel, mask, freq, peak):
    level = np.abs(channel).max()
    check(near(level, peak), f"{name} channel peaks at {level:.0f} (expected {peak})")
    got = frequency(channel, mask)
    check(near(got, freq), f"{name} channel carries {got:.1f} Hz (expected {freq})")


def alternate(left, right, freq, peak):
    threshold = peak / 4
    on_left = active_blocks(left, threshold)
    on_right = active_blocks(right, threshold)
    both = np.count_nonzero(on_left & on_right)
    only_left = np.count_nonzero(on_left & ~on_right)
    only_right = np.count_nonzero(on_right & ~on_left)
    total = on_left.size
    check(only_left >= total // 5 and only_right >= total // 5,
          f"the tone alternates: {only_left} blocks of 10 ms on the left only, "
          f"{only_right} on the right only, of {total}")
    # A channel change falls inside one block at most once per quarter second.
    check(both <= total // 20 + 2, f"{both} blocks with both channels sounding")
    check_tone("left", left, on_left & ~on_right, freq, peak)
    check_tone("right", right, on_right & ~on_left, freq, peak)


def lag(left, right, freq, peak, frames):
    threshold = peak / 4
    on_both = active_blocks(left, threshold) & active_blocks(right, threshold)
    check(np.count_nonzero(on_both) >= on_both.size // 2,
          f"both channels sound together in {np.count_nonzero(on_both)} of {on_both.size} blocks")
    check_tone("left", left, on_both, freq, peak)
    check_tone("right", right, on_both, freq, peak)
    # The lag from the phases of the two channels over a stretch where both
    # sound: unambiguous within half a period either way.
    first, end = max(runs(on_both), key=lambda r: r[1] - r[0])
    first, end = first + BLOCK, end - BLOCK
    if end - first < RATE // 10:
        fail("too little sound on both channels to measure the lag")
    diff = phase(left[first:end], freq) - phase(right[first:end], freq)
    diff = (diff + np.pi) % (2 * np.pi) - np.pi
    got = -diff * RATE / (2 * np.pi * freq)
    check(abs(got - frames) < 0.5, f"the right channel lags the left by {got:.2f} frames (expected {frames})")


def peaks(left, right, want_left, want_right):
    got_left, got_right = np.abs(left).max(), np.abs(right).max()
    check(near(got_left, want_left), f"left channel's loudest sample {got_left:.0f} (expected {want_left})")
    check(near(got_right, want_right), f"right channel's loudest sample {got_right:.0f} (expected {want_right})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("mode", choices=["alternate", "lag", "peaks", "silence"])
    parser.add_argument("--freq", type=float)
    parser.add_argument("--peak", type=float)
    parser.add_argument("--lag", type=int)
    parser.add_argument("--left", type=float)
    parser.add_argument("--right", type=float)
    parser.add_argument("--skip", type=float, default=0.5)
    args = parser.parse_args()
    left, right = load(args.file, 0 if args.mode == "peaks" else args.skip)
    if args.mode == "alternate":
        alternate(left, right, args.freq, args.peak)
    elif args.mode == "lag":
        lag(left, right, args.freq, args.peak, args.lag)
    elif args.mode == "silence":
        loudest = max(np.abs(left).max(), np.abs(right).max())
        check(loudest == 0, f"silence: the loudest sample is {loudest:.0f}")
    else:
        peaks(left, right, args.left, args.right)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
