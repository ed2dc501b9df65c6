#!/usr/bin/env python3
"""Draws the bundle's small images (16x16 icons, swatch chip mask and background, spacer) as PNGs.

Run it after changing a drawing; the PNGs it writes into generator/Resources are committed.
"""
import os
import struct
import sys
import zlib

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "generator", "Resources")


def write_png(path, width, height, pixel):
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            row.extend(pixel(x, y))
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


CLEAR = (0, 0, 0, 0)


def badge(color, letters):
    """A rounded square in color with a pixel-font glyph set (letters: list of 16 strings of 16 chars)."""
    def pixel(x, y):
        inside = 1 <= x <= 14 and 1 <= y <= 14 and not ((x in (1, 14)) and (y in (1, 14)))
        if not inside:
            return CLEAR
        if letters and letters[y][x] == "#":
            return (255, 255, 255, 255)
        return color + (255,)
    return pixel


def glyphs(text):
    font = {
        "T": ["###", ".#.", ".#.", ".#.", ".#."],
        "1": [".#.", "##.", ".#.", ".#.", "###"],
        "O": ["###", "#.#", "#.#", "#.#", "###"],
        "?": ["###", "..#", ".##", "...", ".#."],
        "P": ["##.", "#.#", "##.", "#..", "#.."],
        "G": ["###", "#..", "#.#", "#.#", "###"],
        "S": ["###", "#..", "###", "..#", "###"],
        "R": ["##.", "#.#", "##.", "#.#", "#.#"],
        "B": ["##.", "#.#", "##.", "#.#", "##."],
        "C": ["###", "#..", "#..", "#..", "###"],
        "M": ["#.#", "###", "###", "#.#", "#.#"],
        "Y": ["#.#", "#.#", ".#.", ".#.", ".#."],
        "K": ["#.#", "##.", "#..", "##.", "#.#"],
        "L": ["#..", "#..", "#..", "#..", "###"],
        "A": [".#.", "#.#", "###", "#.#", "#.#"],
    }
    grid = [["." for _ in range(16)] for _ in range(16)]
    width = len(text) * 4 - 1
    left = (16 - width) // 2
    for index, letter in enumerate(text):
        for row, line in enumerate(font[letter]):
            for column, mark in enumerate(line):
                if mark == "#":
                    grid[5 + row][left + index * 4 + column] = "#"
    return ["".join(row) for row in grid]


def main():
    os.makedirs(RESOURCES, exist_ok=True)
    icons = {
        "fontTypeIcon16Type1": ((120, 72, 160), "T1"),
        "fontTypeIcon16TrueType": ((40, 110, 190), "TT"),
        "fontTypeIcon16OpenType": ((30, 140, 90), "O"),
        "fontTypeIcon16Unknown": ((128, 128, 128), "?"),
        "colorTypeIcon16PROCESS": ((70, 70, 70), "P"),
        "colorTypeIcon16GLOBAL": ((90, 110, 150), "G"),
        "colorTypeIcon16SPOT": ((200, 90, 20), "S"),
        "colorSpaceIcon16RGB": ((200, 60, 60), "RGB"),
        "colorSpaceIcon16CMYK": ((0, 150, 200), "CMY"),
        "colorSpaceIcon16GRAY": ((110, 110, 110), "G"),
        "colorSpaceIcon16LAB": ((150, 120, 40), "LAB"),
        "unknownIcon16": ((150, 150, 150), "?"),
    }
    for name, (color, text) in icons.items():
        write_png(os.path.join(RESOURCES, name + ".png"), 16, 16, badge(color, glyphs(text)))

    # The chip mask: an opaque rounded square; its colour does not matter, only its coverage.
    def mask(x, y):
        inside = 1 <= x <= 14 and 1 <= y <= 14 and not ((x in (1, 14)) and (y in (1, 14)))
        return (0, 0, 0, 255) if inside else CLEAR
    write_png(os.path.join(RESOURCES, "swatchForegroundMask.png"), 16, 16, mask)

    # Behind the chip: a light checkerboard that shows through nothing but the chip's edge.
    def background(x, y):
        edge = x in (0, 15) or y in (0, 15)
        if edge:
            return (120, 120, 120, 255) if not ((x in (0, 15)) and (y in (0, 15))) else CLEAR
        return (255, 255, 255, 255) if (x // 4 + y // 4) % 2 == 0 else (220, 220, 220, 255)
    write_png(os.path.join(RESOURCES, "swatchBackground.png"), 16, 16, background)

    write_png(os.path.join(RESOURCES, "spacer.png"), 1, 1, lambda x, y: CLEAR)
    return 0


if __name__ == "__main__":
    sys.exit(main())
