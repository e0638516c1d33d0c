#!/usr/bin/env python3
"""Draws the product logo: a ring and eight stage bars whose heights follow one
slow motion curve, in the palette's colours, on a transparent ground.

Writes a 391 x 99 8-bit RGBA PNG with the standard library only, so the logo can
be regenerated anywhere:  python3 scripts/make_logo.py src/assets/orvane_logo.png
"""
import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 391, 99
SUPERSAMPLE = 4

TEXT_PRIMARY = (0xE8, 0xE8, 0xE5)
ACCENT = (0x3D, 0x7C, 0xE0)
BRAND_PINK = (0xFF, 0xE0, 0xFF)


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def ring_coverage(x, y):
    """The ring: a circle outline on the left, the letter of the product's name."""
    cx, cy, radius, thickness = 49.5, 49.5, 40.0, 9.0
    distance = abs(math.hypot(x - cx, y - cy) - radius)
    return distance <= thickness / 2


def bars():
    """Eight rounded bars, one per stage; their heights trace one smooth wave."""
    left, right = 112.0, 386.0
    pitch = (right - left) / 8
    width = pitch * 0.56
    result = []
    for i in range(8):
        phase = i / 7.0
        height = 30.0 + 58.0 * (0.5 + 0.5 * math.sin(2 * math.pi * (0.8 * phase - 0.15)))
        x0 = left + i * pitch + (pitch - width) / 2
        result.append((x0, 49.5 - height / 2, x0 + width, 49.5 + height / 2, phase))
    return result


BARS = bars()


def bar_hit(x, y):
    for x0, y0, x1, y1, phase in BARS:
        radius = (x1 - x0) / 2
        if x0 <= x <= x1 and y0 <= y <= y1:
            # Round the two ends.
            cx = (x0 + x1) / 2
            if y < y0 + radius and math.hypot(x - cx, y - (y0 + radius)) > radius:
                return None
            if y > y1 - radius and math.hypot(x - cx, y - (y1 - radius)) > radius:
                return None
            return phase
    return None


def render():
    rows = []
    step = 1.0 / SUPERSAMPLE
    for py in range(HEIGHT):
        row = bytearray()
        for px in range(WIDTH):
            covered = 0
            colour_sum = [0, 0, 0]
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = px + (sx + 0.5) * step
                    y = py + (sy + 0.5) * step
                    colour = None
                    if ring_coverage(x, y):
                        colour = TEXT_PRIMARY
                    else:
                        phase = bar_hit(x, y)
                        if phase is not None:
                            colour = lerp(ACCENT, BRAND_PINK, phase)
                    if colour is not None:
                        covered += 1
                        for c in range(3):
                            colour_sum[c] += colour[c]
            if covered:
                row += bytes(round(colour_sum[c] / covered) for c in range(3))
                row.append(round(255 * covered / SUPERSAMPLE**2))
            else:
                row += b"\x00\x00\x00\x00"
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "src/assets/orvane_logo.png"
    with open(target, "wb") as out:
        out.write(png(render()))
