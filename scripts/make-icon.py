#!/usr/bin/env python3
"""make-icon.py: draws the program's icon and writes resources/telvbench.ico.

The icon shows a small oscilloscope screen: a navy face with a faint grid,
a green sine tone across it and a red trip lamp in its upper right corner,
framed in grey with rounded corners. Two images, 32 x 32 and 16 x 16, each
with the 16 standard colours (4 bits per pixel) and a transparency mask.

Plain Python, no imaging library: the ICO container and the bitmaps are
written byte by byte. The output is the same on every run.

Usage: scripts/make-icon.py [OUTPUT]   (default: resources/telvbench.ico)
"""
import math
import os
import struct
import sys

# The 16 standard colours in palette order, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, DARK_RED, DARK_GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(8, 16)

TRANSPARENT = None


def inside_rounded(x, y, size, radius):
    """True when pixel (x, y) lies inside a size x size square whose corners
    are rounded with the given radius (pixel centres)."""
    cx = x + 0.5
    cy = y + 0.5
    lo = radius
    hi = size - radius
    dx = lo - cx if cx < lo else (cx - hi if cx > hi else 0.0)
    dy = lo - cy if cy < lo else (cy - hi if cy > hi else 0.0)
    return dx * dx + dy * dy <= radius * radius


def draw(size):
    """Returns the picture as rows (top first) of palette indexes or
    TRANSPARENT."""
    big = size >= 32
    radius = 5.0 if big else 3.0
    frame = 2 if big else 1
    pixels = [[TRANSPARENT] * size for _ in range(size)]

    # The frame: a grey outer ring, then (large image) a silver ring, then
    # the navy face of the screen.
    for y in range(size):
        for x in range(size):
            if not inside_rounded(x, y, size, radius):
                continue
            if not inside_rounded_inner(x, y, size, radius, 1):
                pixels[y][x] = GREY
            elif not inside_rounded_inner(x, y, size, radius, frame):
                pixels[y][x] = SILVER
            else:
                pixels[y][x] = NAVY

    # A faint grid on the screen face (the large image only).
    if big:
        for y in range(size):
            for x in range(size):
                if pixels[y][x] == NAVY and (x == size // 2 or y == size // 2 or
                                             (x % 8 == 0 and y % 2 == 0) or
                                             (y % 8 == 0 and x % 2 == 0)):
                    pixels[y][x] = TEAL

    # One and a half periods of a sine tone across the face; each column is
    # joined to the next so the trace has no gaps.
    left = frame + 1
    right = size - frame - 2
    middle = (size - 1) / 2.0 + (1.0 if big else 0.5)  # a little low: room for the lamp
    amplitude = size * (0.25 if big else 0.22)
    period = (right - left) / 1.5

    def trace(x):
        return middle + amplitude * math.sin(2.0 * math.pi * (x - left) / period)

    for x in range(left, right + 1):
        y0 = trace(x)
        y1 = trace(x + 1) if x < right else y0
        top = int(math.floor(min(y0, y1) + 0.5))
        bottom = int(math.floor(max(y0, y1) + 0.5))
        for y in range(top, bottom + 1):
            if 0 <= y < size and pixels[y][x] in (NAVY, TEAL):
                pixels[y][x] = LIME
        if big:  # a darker shadow under the trace for a thicker line
            y = bottom + 1
            if 0 <= y < size and pixels[y][x] in (NAVY, TEAL):
                pixels[y][x] = DARK_GREEN

    # The trip lamp: a red disc with a white glint, upper right.
    lamp_r = 3.2 if big else 1.6
    lamp_x = size - frame - (5.5 if big else 3.0)
    lamp_y = frame + (5.0 if big else 3.0)
    for y in range(size):
        for x in range(size):
            d = math.hypot(x + 0.5 - lamp_x, y + 0.5 - lamp_y)
            if d <= lamp_r:
                pixels[y][x] = RED
            elif big and d <= lamp_r + 1.0 and pixels[y][x] in (NAVY, TEAL, LIME, DARK_GREEN):
                pixels[y][x] = DARK_RED
    if big:
        pixels[int(lamp_y) - 1][int(lamp_x) - 1] = WHITE
    return pixels


def inside_rounded_inner(x, y, size, radius, inset):
    """True when (x, y) lies inside the rounded square shrunk by inset."""
    if x < inset or y < inset or x >= size - inset or y >= size - inset:
        return False
    return inside_rounded(x - inset, y - inset, size - 2 * inset, max(radius - inset, 1.0))


def bitmap(pixels):
    """The image as it is stored in an icon: BITMAPINFOHEADER (height
    doubled for the mask), palette, 4-bit colour rows and 1-bit mask rows,
    both bottom row first, each row padded to 4 bytes."""
    size = len(pixels)
    colour_row = ((size * 4 + 31) // 32) * 4
    mask_row = ((size + 31) // 32) * 4
    colour = bytearray()
    mask = bytearray()
    for row in reversed(pixels):
        line = bytearray(colour_row)
        bits = bytearray(mask_row)
        for x, index in enumerate(row):
            value = 0 if index is TRANSPARENT else index
            if x % 2 == 0:
                line[x // 2] |= value << 4
            else:
                line[x // 2] |= value
            if index is TRANSPARENT:
                bits[x // 8] |= 0x80 >> (x % 8)
        colour += line
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0,
                         len(colour) + len(mask), 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    return header + palette + bytes(colour) + bytes(mask)


def icon(images):
    """An ICO file holding the given (size, bitmap) images."""
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'resources', 'telvbench.ico')
    images = [(size, bitmap(draw(size))) for size in (32, 16)]
    with open(target, 'wb') as f:
        f.write(icon(images))
    print('wrote', os.path.normpath(target))


if __name__ == '__main__':
    main()
