#!/usr/bin/env python3
"""Draws the updater's logo, a 446x278 PNG: a dark card, a cyan stroke wordmark "VELARON" and a pen
signing a line below it. Standard library only; the output is the same on every run.

Usage: render_logo.py [output.png]   (default: app/assets/images/velaron_signer_446x278.png)
"""

import math
import struct
import sys
import zlib
from pathlib import Path

WIDTH, HEIGHT = 446, 278

CARD_TOP = (0x17, 0x1C, 0x28)
CARD_BOTTOM = (0x0D, 0x10, 0x16)
CYAN = (0x00, 0xE5, 0xFF)
INK = (0xE8, 0xF4, 0xFF)

LETTER_W, LETTER_H, LETTER_GAP = 40.0, 56.0, 14.0
WORD_TOP = 62.0
STROKE = 8.0

# Each letter is a set of polylines on a 40 x 56 grid; "O" is drawn as a rounded ring.
LETTERS = {
    "V": [[(0, 0), (20, 56), (40, 0)]],
    "E": [[(36, 0), (0, 0), (0, 56), (36, 56)], [(0, 28), (30, 28)]],
    "L": [[(0, 0), (0, 56), (36, 56)]],
    "A": [[(0, 56), (20, 0), (40, 56)], [(8, 36), (32, 36)]],
    "R": [[(0, 56), (0, 0), (26, 0), (38, 10), (38, 18), (26, 28), (0, 28)], [(20, 28), (38, 56)]],
    "N": [[(0, 56), (0, 0), (40, 56), (40, 0)]],
}


class Segment:
    """A stroked line segment with round caps: distance to the segment minus half the width."""

    def __init__(self, a, b, width):
        self.a, self.b, self.half = a, b, width / 2
        pad = self.half + 1
        self.box = (min(a[0], b[0]) - pad, min(a[1], b[1]) - pad, max(a[0], b[0]) + pad, max(a[1], b[1]) + pad)

    def distance(self, x, y):
        ax, ay = self.a
        bx, by = self.b
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx - x, ay + t * dy - y
        return math.sqrt(px * px + py * py) - self.half


class RoundedRing:
    """The outline of a rounded rectangle, stroked with the given width."""

    def __init__(self, left, top, w, h, radius, width):
        self.cx, self.cy = left + w / 2, top + h / 2
        self.hw, self.hh, self.r, self.half = w / 2, h / 2, radius, width / 2
        pad = self.half + 1
        self.box = (left - pad, top - pad, left + w + pad, top + h + pad)

    def distance(self, x, y):
        return abs(rounded_box_distance(x - self.cx, y - self.cy, self.hw, self.hh, self.r)) - self.half


def rounded_box_distance(x, y, hw, hh, r):
    qx, qy = abs(x) - hw + r, abs(y) - hh + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def coverage(distance):
    return max(0.0, min(1.0, 0.5 - distance))


def wordmark():
    shapes = []
    total = 7 * LETTER_W + 6 * LETTER_GAP
    left = (WIDTH - total) / 2
    for index, letter in enumerate("VELARON"):
        x0 = left + index * (LETTER_W + LETTER_GAP)
        if letter == "O":
            shapes.append(RoundedRing(x0, WORD_TOP, LETTER_W, LETTER_H, 18, STROKE))
            continue
        for line in LETTERS[letter]:
            points = [(x0 + px, WORD_TOP + py) for px, py in line]
            shapes.extend(Segment(a, b, STROKE) for a, b in zip(points, points[1:]))
    return shapes


def signature():
    """A looping hand-written stroke, sampled from a sum of sines so it is smooth and repeatable."""
    shapes = []
    points = []
    steps = 420
    for i in range(steps + 1):
        t = i / steps
        x = 96 + 236 * t
        y = 190 + 18 * math.sin(t * math.pi * 7) * (1 - 0.4 * t) - 8 * math.sin(t * math.pi * 1.3)
        # Loops: x runs back while y turns, like a hand joining letters.
        x += 20 * math.cos(t * math.pi * 7)
        points.append((x, y))
    for i, (a, b) in enumerate(zip(points, points[1:])):
        # The pen presses harder in the middle of the stroke.
        width = 1.6 + 2.2 * math.sin(math.pi * i / steps)
        shapes.append(Segment(a, b, width))
    return shapes, points[-1]


def pen(tip):
    """A slanted pen whose nib rests on the end of the signature."""
    tx, ty = tip
    angle = math.radians(-50)
    ux, uy = math.cos(angle), math.sin(angle)
    body_start = (tx + 10 * ux, ty + 10 * uy)
    body_end = (tx + 64 * ux, ty + 64 * uy)
    return [
        Segment(tip, body_start, 3.0),
        Segment((tx + 4 * ux, ty + 4 * uy), body_start, 6.5),
        Segment(body_start, body_end, 10.0),
    ]


def render():
    pixels = [[(0.0, 0.0, 0.0, 0.0)] * WIDTH for _ in range(HEIGHT)]

    def blend(x, y, color, alpha):
        if alpha <= 0:
            return
        r, g, b, a = pixels[y][x]
        out_a = alpha + a * (1 - alpha)
        mix = [(c * alpha + d * a * (1 - alpha)) / out_a for c, d in zip(color, (r, g, b))]
        pixels[y][x] = (mix[0], mix[1], mix[2], out_a)

    # The card with a soft vertical gradient and a faint cyan edge.
    for y in range(HEIGHT):
        t = y / (HEIGHT - 1)
        fill = tuple(top + (bottom - top) * t for top, bottom in zip(CARD_TOP, CARD_BOTTOM))
        for x in range(WIDTH):
            d = rounded_box_distance(x + 0.5 - WIDTH / 2, y + 0.5 - HEIGHT / 2, WIDTH / 2 - 1, HEIGHT / 2 - 1, 22)
            blend(x, y, fill, coverage(d))
            blend(x, y, CYAN, 0.2 * coverage(abs(d + 0.75) - 0.75))

    def stroke(shapes, color, alpha):
        for shape in shapes:
            x0, y0, x1, y1 = shape.box
            for y in range(max(0, int(y0)), min(HEIGHT, int(y1) + 1)):
                for x in range(max(0, int(x0)), min(WIDTH, int(x1) + 1)):
                    cover = coverage(shape.distance(x + 0.5, y + 0.5))
                    if cover > 0:
                        masks.setdefault((x, y), 0.0)
                        masks[(x, y)] = max(masks[(x, y)], cover)
        for (x, y), cover in masks.items():
            blend(x, y, color, alpha * cover)
        masks.clear()

    masks = {}
    stroke([Segment((70, 140), (376, 140), 1.2)], CYAN, 0.35)
    stroke(wordmark(), CYAN, 1.0)
    sign, tip = signature()
    stroke(sign, INK, 0.92)
    stroke(pen(tip), CYAN, 0.95)
    stroke([Segment((84, 226), (362, 226), 1.0)], CYAN, 0.3)
    return pixels


def encode_png(pixels):
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw.extend((round(r), round(g), round(b), round(a * 255)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(
        b"IEND", b"")


def main():
    root = Path(__file__).resolve().parents[2]
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "app/assets/images/velaron_signer_446x278.png"
    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_bytes(encode_png(render()))
    print(output)


if __name__ == "__main__":
    main()
