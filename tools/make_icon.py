#!/usr/bin/env python3
"""Draws the home-screen icon web/apple-touch-icon.png: 180x180 RGBA, opaque,
a rounded square with a vertical blue gradient (white outside the corners) and
a white outline of a display and a tablet joined by a dot. Standard library only.

The desktop icons of the Linux package are the same drawing at other sizes,
transparent outside the rounded square as desktop icons are.

Usage: tools/make_icon.py [output]   (default: web/apple-touch-icon.png)
       tools/make_icon.py --size N --transparent output
"""
import argparse
import math
import os
import struct
import zlib

SIZE = 180
SAMPLES = 4  # per axis, for smooth edges
TOP = (49, 159, 255)
BOTTOM = (5, 102, 227)
WHITE = (255, 255, 255)


def in_rounded_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def in_outline(x, y, left, top, right, bottom, radius, stroke):
    return in_rounded_rect(x, y, left, top, right, bottom, radius) and not in_rounded_rect(
        x, y, left + stroke, top + stroke, right - stroke, bottom - stroke, max(radius - stroke, 0))


# The drawing, centred on the square: a wide display on the left, an upright
# tablet on the right, and a dot where they meet.
STROKE = 7
DISPLAY = (30, 60, 112, 120, 10)
TABLET = (118, 53, 152, 127, 8)
DOT = (115, 90, 6)


def in_drawing(x, y):
    if in_outline(x, y, *DISPLAY, STROKE) or in_outline(x, y, *TABLET, STROKE):
        return True
    dx, dy, r = DOT
    return (x - dx) ** 2 + (y - dy) ** 2 <= r * r


def pixel(px, py, size=SIZE, transparent=False):
    # The drawing is laid out on the 180-unit grid; other sizes sample it scaled,
    # with about as many samples per grid unit as the 180 pixel icon has.
    scale = SIZE / size
    samples = SAMPLES if size <= SIZE else max(2, math.ceil(SAMPLES * scale))
    square = 0
    drawing = 0
    for sy in range(samples):
        for sx in range(samples):
            x = (px + (sx + 0.5) / samples) * scale
            y = (py + (sy + 0.5) / samples) * scale
            if in_rounded_rect(x, y, 0, 0, SIZE, SIZE, 40):
                square += 1
                if in_drawing(x, y):
                    drawing += 1
    n = samples * samples
    t = (py + 0.5) / size
    blue = tuple(a + (b - a) * t for a, b in zip(TOP, BOTTOM))
    if transparent:
        # Outside the square is see-through; the drawing stays white on the gradient.
        if square == 0:
            return (0, 0, 0, 0)
        white_share = drawing / square
        colour = tuple(round(c * (1 - white_share) + w * white_share) for c, w in zip(blue, WHITE))
        return colour + (round(255 * square / n),)
    # Outside the square is white, like the drawing; inside, the gradient.
    white_share = (n - square + drawing) / n
    return tuple(round(c * (1 - white_share) + w * white_share) for c, w in zip(blue, WHITE)) + (255,)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description="Draws Vantrel's icon as a PNG.")
    parser.add_argument("output", nargs="?", default=os.path.join(root, "web", "apple-touch-icon.png"))
    parser.add_argument("--size", type=int, default=SIZE, help="width and height in pixels")
    parser.add_argument("--transparent", action="store_true", help="see-through outside the rounded square")
    args = parser.parse_args()
    if not 8 <= args.size <= 1024:
        parser.error("--size must be 8..1024")
    rows = [[pixel(x, y, args.size, args.transparent) for x in range(args.size)] for y in range(args.size)]
    data = png(args.size, args.size, rows)
    # Written whole or not at all: a build interrupted here leaves no half icon.
    with open(args.output + ".tmp", "wb") as f:
        f.write(data)
    os.replace(args.output + ".tmp", args.output)


if __name__ == "__main__":
    main()
