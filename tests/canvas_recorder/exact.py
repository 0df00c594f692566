#!/usr/bin/env python3
"""Computes the exact pictures of the canvas rows whose Chromium picture departs from the geometry.

Chromium approximates curves coarsely: its ellipses, round clips and curve strokes sit up to a
quarter of a pixel off the true outline, so even an exact rasteriser differs from it by more than
16 levels on more than 0.5 % of those rows' pixels. For these rows canvas_run's check holds the
engine to <name>.exact.png instead, and reports Chromium's picture as a declared difference.

Each row below restates its script's shapes as inside tests. A pixel's coverage of a shape is the
share of 16 x 16 samples inside it; the shapes are painted source-over in the script's order and
the result is written un-premultiplied, as toDataURL gives it.

    tests/canvas_recorder/exact.py [row names...]
"""

import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(ROOT, 'tests', 'fixtures', 'canvas')
SAMPLES = 16


def colour(hex_text, alpha=1.0):
    return tuple(int(hex_text[i:i + 2], 16) / 255 for i in (1, 3, 5)) + (alpha,)


def coverage(inside, x, y):
    # Pixels wholly inside or outside on a coarse grid are taken as such; the shapes here have
    # no feature thinner than the grid's quarter pixel.
    coarse = [inside(x + i / 4, y + j / 4) for i in range(5) for j in range(5)]
    if all(coarse):
        return 1.0
    if not any(coarse):
        return 0.0
    hits = sum(inside(x + (i + 0.5) / SAMPLES, y + (j + 0.5) / SAMPLES)
               for i in range(SAMPLES) for j in range(SAMPLES))
    return hits / (SAMPLES * SAMPLES)


def render(width, height, background, layers):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            a = background[3]
            rgb = [c * a for c in background[:3]]
            for inside, (r, g, b, alpha) in layers:
                k = alpha * coverage(inside, x, y)
                if k > 0:
                    rgb = [s * k + d * (1 - k) for s, d in zip((r, g, b), rgb)]
                    a = k + a * (1 - k)
            a8 = round(a * 255)
            if a8 == 0:
                row += bytes(4)
            else:
                row += bytes(min(255, round(c * 255 / a)) for c in rgb) + bytes([a8])
        rows.append(bytes(row))
    return rows


def write_png(path, width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))
    raw = b''.join(b'\0' + row for row in rows)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


def ellipse():
    cos_r, sin_r = math.cos(0.4), math.sin(0.4)

    def large(x, y):
        dx, dy = x - 60, y - 45
        u, v = dx * cos_r + dy * sin_r, -dx * sin_r + dy * cos_r
        return (u / 50) ** 2 + (v / 25) ** 2 <= 1

    def lower_half(x, y):
        return y >= 45 and ((x - 60) / 20) ** 2 + ((y - 45) / 10) ** 2 <= 1

    return (0, 0, 0, 0), [(large, colour('#c08020')), (lower_half, colour('#203060'))]


def clips_nested():
    def clipped(x, y):
        return 30 <= x <= 110 and 10 <= y <= 80 and (x - 50) ** 2 + (y - 45) ** 2 <= 35 * 35

    def corner(x, y):
        return 100 <= x <= 120 and 0 <= y <= 20

    return colour('#e0e0e0'), [(clipped, colour('#c02060')), (corner, colour('#2060c0'))]


def strokes():
    def line(x, y):
        return 10.5 <= x <= 110.5 and 10 <= y <= 11

    # The round-capped, round-joined curve is every point within 3 of the Bézier, found from
    # dense points on it bucketed by 4 x 4 cells.
    p = [(15, 75), (30, 20), (80, 100), (105, 30)]
    cells = {}
    steps = 4000
    for k in range(steps + 1):
        t = k / steps
        u = 1 - t
        w = (u ** 3, 3 * u * u * t, 3 * u * t * t, t ** 3)
        q = (sum(wi * pi[0] for wi, pi in zip(w, p)), sum(wi * pi[1] for wi, pi in zip(w, p)))
        cells.setdefault((int(q[0] // 4), int(q[1] // 4)), []).append(q)

    def curve(x, y):
        cx, cy = int(x // 4), int(y // 4)
        return any((q[0] - x) ** 2 + (q[1] - y) ** 2 <= 9
                   for i in (-1, 0, 1) for j in (-1, 0, 1) for q in cells.get((cx + i, cy + j), ()))

    # The ring keeps the round caps set for the curve: half discs at its ends, (80, 45) and
    # (60, 25).
    def ring(x, y):
        dx, dy = x - 60, y - 45
        if (x - 80) ** 2 + dy ** 2 <= 2.25 or dx ** 2 + (y - 25) ** 2 <= 2.25:
            return True
        if not 18.5 <= math.hypot(dx, dy) <= 21.5:
            return False
        return math.atan2(dy, dx) % (2 * math.pi) <= 1.5 * math.pi

    return (0, 0, 0, 0), [(line, colour('#303030')),
                          (curve, (200 / 255, 30 / 255, 90 / 255, 0.7)),
                          (ring, colour('#2050a0'))]


ROWS = {'ellipse': ellipse, 'clips_nested': clips_nested, 'strokes': strokes}


def main(names):
    for name in names or sorted(ROWS):
        if name not in ROWS:
            sys.exit('no exact picture is described for ' + name)
        background, layers = ROWS[name]()
        rows = render(120, 90, background, layers)
        write_png(os.path.join(FIXTURES, name + '.exact.png'), 120, 90, rows)
        print(name + '.exact.png')


if __name__ == '__main__':
    main(sys.argv[1:])
