#!/usr/bin/env python3
"""Draws the configuration window's tree icons and window icon as small PNG files.

The pictures are plain pixel art so they stay crisp at 16 x 16; run this script again
after changing a drawing (it needs nothing beyond the Python standard library).
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def put(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.put(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), c)

    def disc(self, cx, cy, r, c):
        for y in range(self.size):
            for x in range(self.size):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def save(self, name):
        raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in self.px)
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9))
        png += chunk(b"IEND", b"")
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(png)


INK = (40, 40, 40, 255)
WHITE = (255, 255, 255, 255)
PAPER = (250, 246, 230, 255)
YELLOW = (240, 196, 60, 255)
DARKYELLOW = (180, 130, 20, 255)
BLUE = (50, 100, 200, 255)
GREEN = (40, 160, 60, 255)
RED = (210, 40, 40, 255)
ORANGE = (240, 140, 30, 255)
GREY = (140, 140, 140, 255)
LEVEL_COLOURS = [(200, 30, 30, 255), (235, 110, 30, 255), (230, 190, 30, 255),
                 (120, 180, 40, 255), (40, 150, 60, 255)]


def folder(c):
    c.rect(1, 4, 6, 5, DARKYELLOW)
    c.rect(1, 5, 14, 13, YELLOW)
    c.frame(1, 5, 14, 13, DARKYELLOW)


def envelope(c, x0=1, y0=3, x1=14, y1=12):
    c.rect(x0, y0, x1, y1, PAPER)
    c.frame(x0, y0, x1, y1, INK)
    mid = (x0 + x1) // 2
    c.line(x0, y0, mid, y0 + (y1 - y0) // 2, INK)
    c.line(x1, y0, mid + 1, y0 + (y1 - y0) // 2, INK)


def badge_plus(c):
    c.rect(10, 9, 15, 14, GREEN)
    c.rect(12, 10, 13, 13, WHITE)
    c.rect(11, 11, 14, 12, WHITE)


def badge_cross(c):
    c.rect(10, 9, 15, 14, RED)
    for i in range(4):
        c.put(11 + i, 10 + i, WHITE)
        c.put(14 - i, 10 + i, WHITE)


def pencil(c):
    for i in range(7):
        c.rect(8 + i, 14 - i - 1, 8 + i, 14 - i, ORANGE)
    c.put(8, 15, INK)
    c.put(15, 7, INK)


def person(c, colour, x=4):
    c.disc(x + 3.5, 4.5, 2.5, colour)
    c.rect(x, 9, x + 7, 14, colour)
    c.frame(x, 9, x + 7, 14, INK)


def shield(c, colour):
    n = c.size
    for y in range(1, n - 1):
        half = (n // 2 - 2) if y < n * 0.55 else max(0, int((n // 2 - 2) * (n - 1 - y) / (n * 0.45)))
        c.rect(n // 2 - half - 1, y, n // 2 + half, y, colour)


def draw_all():
    icons = []
    c = Canvas(16); folder(c); envelope(c, 4, 7, 12, 12); icons.append(c)               # Mail Setup
    c = Canvas(16); envelope(c, 0, 2, 11, 10); badge_plus(c); icons.append(c)            # add account
    c = Canvas(16); envelope(c, 0, 2, 11, 10); pencil(c); icons.append(c)                # change
    c = Canvas(16); envelope(c, 0, 2, 11, 10); badge_cross(c); icons.append(c)           # delete
    c = Canvas(16)                                                                       # connection
    c.rect(1, 6, 6, 9, GREY); c.rect(6, 7, 9, 8, INK); c.rect(9, 5, 14, 10, BLUE)
    c.frame(9, 5, 14, 10, INK); c.rect(3, 4, 3, 5, INK); c.rect(3, 10, 3, 11, INK)
    icons.append(c)
    c = Canvas(16); folder(c)                                                            # Filter Properties
    for y in range(7, 12):
        c.rect(4 + (y - 7), y, 11 - (y - 7), y, BLUE)
    icons.append(c)
    c = Canvas(16)                                                                       # Levels
    for i, colour in enumerate(LEVEL_COLOURS[::-1]):
        c.rect(1 + i * 3, 13 - i * 2 - 2, 2 + i * 3, 14, colour)
    icons.append(c)
    for colour in LEVEL_COLOURS:                                                         # the five levels
        c = Canvas(16); c.disc(7.5, 7.5, 6, colour); c.disc(7.5, 7.5, 3, WHITE)
        c.disc(7.5, 7.5, 1.5, colour); icons.append(c)
    c = Canvas(16)                                                                       # Spam Words
    c.rect(2, 1, 13, 14, PAPER); c.frame(2, 1, 13, 14, INK)
    for y in (4, 7, 10):
        c.rect(4, y, 11, y, GREY)
    c.rect(4, 7, 8, 7, RED); c.rect(6, 10, 11, 10, RED); icons.append(c)
    c = Canvas(16); person(c, BLUE, 1); person(c, GREY, 8); icons.append(c)              # Senders
    c = Canvas(16); person(c, GREEN); icons.append(c)                                    # Friends List
    c = Canvas(16); person(c, GREY); c.line(1, 1, 14, 14, RED); c.line(1, 2, 13, 14, RED)  # Junk List
    icons.append(c)
    c = Canvas(16)                                                                       # Options
    c.disc(7.5, 7.5, 6.5, GREY)
    for x, y in ((7, 0), (7, 15), (0, 7), (15, 7), (8, 0), (8, 15), (0, 8), (15, 8)):
        c.put(x, y, (0, 0, 0, 0))
    c.disc(7.5, 7.5, 2.5, WHITE); icons.append(c)
    assert len(icons) == 17
    for i, icon in enumerate(icons, start=1):
        icon.save("node%02d.png" % i)
    for size in (16, 32):
        c = Canvas(size); shield(c, BLUE)
        s = size // 16
        envelope(c, 4 * s, 5 * s, 11 * s + s - 1, 10 * s + s - 1)
        c.save("window%d.png" % size)


if __name__ == "__main__":
    draw_all()
