#!/usr/bin/env python3
"""Writes the program's own sounds and pictures.

Run from anywhere: python3 resources/make_resources.py
The outputs are committed, so the build needs no Python; run this again only
after changing the drawing or the tones here.

  sounds/avviso.wav, sounds/rewind.wav   short sine-tone chimes, 16-bit mono
  icons/tray0.png .. tray6.png           32x32 bell swinging, frame 0 at rest
  icons/kelvarin.png                     64x64 program icon
  icons/hide.png                         16x16 "to the tray" picture
  icons/moon0.png .. moon3.png           12x11 moon phases for the calendar:
                                         new, first quarter, full, last quarter
"""

import math
import os
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------- sounds

RATE = 22050


def tone(freq, secs, volume=0.5):
    n = int(RATE * secs)
    out = []
    for i in range(n):
        t = i / RATE
        # quick attack, exponential decay: a soft chime, no click at either end
        env = min(1.0, t / 0.005) * math.exp(-4.0 * t / secs)
        s = math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t)
        out.append(volume * env * s / 1.3)
    return out


def silence(secs):
    return [0.0] * int(RATE * secs)


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767))
                               for s in samples))


def make_sounds():
    d = os.path.join(HERE, "sounds")
    os.makedirs(d, exist_ok=True)
    # alert: rising two-note chime
    write_wav(os.path.join(d, "avviso.wav"),
              tone(880, 0.25) + silence(0.03) + tone(1175, 0.45))
    # snooze: three falling notes, like something coming round again
    write_wav(os.path.join(d, "rewind.wav"),
              tone(1319, 0.15) + tone(1047, 0.15) + tone(784, 0.35))


# ---------------------------------------------------------------- pictures

ORANGE = (255, 136, 0)
DARK = (166, 87, 0)
CREAM = (255, 251, 240)


def write_png(path, w, h, pixels):
    """pixels: list of rows of (r, g, b, a) tuples."""
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def render(size, shapes, ss=4, height=None):
    """shapes: list of (inside(x, y) -> bool, colour) in unit coordinates,
    later shapes over earlier ones; supersampled for smooth edges. With
    height, the picture is size wide and height high, x and y both in
    pixels divided by the width."""
    rows = []
    for py in range(height or size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    x = (px + (sx + 0.5) / ss) / size
                    y = (py + (sy + 0.5) / ss) / size
                    for inside, col in reversed(shapes):
                        if inside(x, y):
                            acc[0] += col[0]
                            acc[1] += col[1]
                            acc[2] += col[2]
                            acc[3] += 255
                            break
            n = ss * ss
            a = acc[3] / n
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                k = 255 / acc[3]
                row.append((int(acc[0] * k), int(acc[1] * k), int(acc[2] * k), int(a)))
        rows.append(row)
    return rows


def bell_shapes(angle_deg):
    a = math.radians(angle_deg)
    pivot = (0.5, 0.12)

    def rot(x, y):
        # rotate the point about the pivot by -angle, so the bell swings by +angle
        dx, dy = x - pivot[0], y - pivot[1]
        c, s = math.cos(-a), math.sin(-a)
        return pivot[0] + dx * c - dy * s, pivot[1] + dx * s + dy * c

    def body(x, y, grow=0.0):
        x, y = rot(x, y)
        if y < 0.16 - grow or y > 0.80 + grow:
            return False
        # bell profile: narrow dome widening to a flared lip
        t = min(1.0, max(0.0, (y - 0.16) / 0.64))
        half = 0.13 + 0.20 * t ** 1.6 + (0.06 if t > 0.9 else 0.0) + grow
        return abs(x - 0.5) <= half

    def outline(x, y):
        return body(x, y, 0.045)

    def clapper(x, y):
        x, y = rot(x, y)
        return (x - 0.5) ** 2 + (y - 0.87) ** 2 <= 0.08 ** 2

    def loop(x, y):
        x, y = rot(x, y)
        r = math.hypot(x - 0.5, y - 0.12)
        return 0.035 <= r <= 0.075 and y <= 0.16

    return [(outline, DARK), (body, ORANGE), (clapper, DARK), (loop, DARK)]


def make_icons():
    d = os.path.join(HERE, "icons")
    os.makedirs(d, exist_ok=True)
    # frame 0 upright (the resting picture), then one swing right and left
    for i, ang in enumerate([0, 9, 15, 9, -9, -15, -9]):
        shapes = [(lambda x, y, f=inside: f(0.5 + (x - 0.5) / 0.85, 0.1 + (y - 0.1) / 0.85), col)
                  for inside, col in bell_shapes(ang)]
        write_png(os.path.join(d, "tray%d.png" % i), 32, 32, render(32, shapes))

    def disc(x, y):
        return (x - 0.5) ** 2 + (y - 0.5) ** 2 <= 0.48 ** 2

    def ring(x, y):
        return (x - 0.5) ** 2 + (y - 0.5) ** 2 <= 0.48 ** 2 and \
            (x - 0.5) ** 2 + (y - 0.5) ** 2 >= 0.44 ** 2

    shapes = [(disc, CREAM), (ring, DARK)]
    for inside, col in bell_shapes(0):
        shapes.append((lambda x, y, f=inside: f(0.5 + (x - 0.5) / 0.8, 0.5 + (y - 0.55) / 0.8), col))
    write_png(os.path.join(d, "kelvarin.png"), 64, 64, render(64, shapes))

    # down-right arrow into a tray bar: "to the notification area"
    def bar(x, y):
        return 0.12 <= x <= 0.88 and 0.78 <= y <= 0.9

    def arrow(x, y):
        stem = 0.42 <= x <= 0.58 and 0.1 <= y <= 0.45
        head = y >= 0.45 and y <= 0.7 and abs(x - 0.5) <= (0.7 - y) * 1.2
        return stem or head

    write_png(os.path.join(d, "hide.png"), 16, 16, render(16, [(bar, DARK), (arrow, ORANGE)]))

    make_moons(d)


MOON_DARK = (58, 60, 74)
MOON_LIGHT = (255, 244, 170)
MOON_RIM = (120, 112, 80)


def make_moons(d):
    """The calendar's four phase pictures, 12x11: a dark disc, the right half
    lit, a lit disc, the left half lit."""
    cx, cy, r = 6 / 12, 5.5 / 12, 5.2 / 12

    def disc(x, y):
        return (x - cx) ** 2 + (y - cy) ** 2 <= r ** 2

    def inner(x, y):
        return (x - cx) ** 2 + (y - cy) ** 2 <= (r - 0.07) ** 2

    lit = {
        "moon0.png": lambda x, y: False,
        "moon1.png": lambda x, y: inner(x, y) and x >= cx,
        "moon2.png": inner,
        "moon3.png": lambda x, y: inner(x, y) and x <= cx,
    }
    for name, light in lit.items():
        shapes = [(disc, MOON_RIM), (inner, MOON_DARK), (light, MOON_LIGHT)]
        write_png(os.path.join(d, name), 12, 11, render(12, shapes, ss=8, height=11))


if __name__ == "__main__":
    make_sounds()
    make_icons()
