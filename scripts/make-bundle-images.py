#!/usr/bin/env python3
"""Draws the bundle's small images (16x16 icons, swatch chip mask and background, spacer) as PNGs.

Shapes are described as point tests and rendered with 8x8 supersampling, so edges are smooth without
any imaging library. Run it after changing a drawing; the PNGs it writes into generator/Resources are
committed.
"""
import math
import os
import struct
import sys
import zlib

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "generator", "Resources")
SAMPLES = 8


def write_png(path, width, height, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


class Canvas:
    """Straight-alpha RGBA floats; shapes are painted over what is there (source over)."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.rgba = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def paint(self, inside, color):
        """inside(x, y) -> bool in pixel coordinates; color (r, g, b, a) 0..255, or a function of (x, y)."""
        for py in range(self.height):
            for px in range(self.width):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if inside(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                            hits += 1
                if not hits:
                    continue
                rgba = color(px + 0.5, py + 0.5) if callable(color) else color
                coverage = hits / (SAMPLES * SAMPLES) * rgba[3] / 255.0
                self._over(px, py, rgba, coverage)

    def _over(self, px, py, rgba, alpha):
        pixel = self.rgba[py * self.width + px]
        out_alpha = alpha + pixel[3] * (1 - alpha)
        if out_alpha <= 0:
            return
        for channel in range(3):
            pixel[channel] = (rgba[channel] * alpha + pixel[channel] * pixel[3] * (1 - alpha)) / out_alpha
        pixel[3] = out_alpha

    def save(self, name):
        data = bytearray()
        for r, g, b, a in self.rgba:
            data.extend((round(r), round(g), round(b), round(a * 255)))
        write_png(os.path.join(RESOURCES, name + ".png"), self.width, self.height, data)


def rounded_rect(left, top, right, bottom, radius):
    def inside(x, y):
        if not (left <= x <= right and top <= y <= bottom):
            return False
        cx = min(max(x, left + radius), right - radius)
        cy = min(max(y, top + radius), bottom - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    return inside


def circle(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def ring(cx, cy, outer, inner):
    return lambda x, y: inner ** 2 < (x - cx) ** 2 + (y - cy) ** 2 <= outer ** 2


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def both(first, second):
    return lambda x, y: first(x, y) and second(x, y)


def vertical_gradient(top, bottom, y0=1, y1=15):
    def color(x, y):
        t = min(max((y - y0) / (y1 - y0), 0), 1)
        return tuple(top[i] + (bottom[i] - top[i]) * t for i in range(3)) + (255,)
    return color


def lighter(color, amount):
    return tuple(min(255, c + (255 - c) * amount) for c in color)


def darker(color, amount):
    return tuple(c * (1 - amount) for c in color)


# A 3x5 pixel font for the badges' letters, drawn as crisp squares.
GLYPHS = {
    "T": ["###", ".#.", ".#.", ".#.", ".#."],
    "1": [".#.", "##.", ".#.", ".#.", "###"],
    "O": ["###", "#.#", "#.#", "#.#", "###"],
    "?": ["###", "..#", ".##", "...", ".#."],
    "L": ["#..", "#..", "#..", "#..", "###"],
    "A": [".#.", "#.#", "###", "#.#", "#.#"],
    "B": ["##.", "#.#", "##.", "#.#", "##."],
}


def letters(text, top=5):
    width = len(text) * 4 - 1
    left = (16 - width) // 2

    def inside(x, y):
        column = math.floor(x - left)
        row = math.floor(y - top)
        if row < 0 or row >= 5 or column < 0:
            return False
        index, offset = divmod(column, 4)
        if index >= len(text) or offset == 3:
            return False
        return GLYPHS[text[index]][row][offset] == "#"
    return inside


def badge(color, text):
    canvas = Canvas(16, 16)
    canvas.paint(rounded_rect(0.5, 0.5, 15.5, 15.5, 3.5), darker(color, 0.25) + (255,))
    canvas.paint(rounded_rect(1.5, 1.5, 14.5, 14.5, 2.5), vertical_gradient(lighter(color, 0.18), color))
    canvas.paint(letters(text), (255, 255, 255, 255))
    return canvas


def quadrants(colors, shape):
    """Four colours in the quadrants of a shape, top left, top right, bottom right, bottom left."""
    canvas = Canvas(16, 16)
    tests = [lambda x, y: x < 8 and y < 8, lambda x, y: x >= 8 and y < 8, lambda x, y: x >= 8 and y >= 8, lambda x, y: x < 8 and y >= 8]
    for test, color in zip(tests, colors):
        canvas.paint(both(shape, test), color + (255,))
    return canvas


def draw_icons():
    badge((118, 76, 168), "T1").save("fontTypeIcon16Type1")
    badge((38, 110, 196), "TT").save("fontTypeIcon16TrueType")
    badge((30, 138, 92), "OT").save("fontTypeIcon16OpenType")
    badge((132, 138, 148), "?").save("fontTypeIcon16Unknown")
    badge((150, 154, 162), "?").save("unknownIcon16")

    # Process colour: the four inks in a round chip.
    process = quadrants([(0, 166, 222), (226, 0, 122), (255, 225, 0), (35, 31, 32)], circle(8, 8, 7.2))
    process.paint(ring(8, 8, 7.5, 6.9), (0, 0, 0, 70))
    process.save("colorTypeIcon16PROCESS")

    # Global colour: a swatch square with the white corner that marks a global swatch.
    global_ = Canvas(16, 16)
    global_.paint(rounded_rect(1, 1, 15, 15, 2.5), (74, 108, 170, 255))
    global_.paint(both(polygon([(15.2, 7.6), (15.2, 15.2), (7.6, 15.2)]), rounded_rect(2, 2, 14, 14, 1.8)), (255, 255, 255, 255))
    global_.save("colorTypeIcon16GLOBAL")

    # Spot colour: one ink, a round chip with the spot dot marker.
    spot = Canvas(16, 16)
    spot.paint(circle(8, 8, 7.2), (236, 112, 24, 255))
    spot.paint(ring(8, 8, 7.5, 6.9), (0, 0, 0, 70))
    spot.paint(circle(11.4, 11.4, 2.6), (255, 255, 255, 255))
    spot.paint(circle(11.4, 11.4, 1.4), (236, 112, 24, 255))
    spot.save("colorTypeIcon16SPOT")

    # RGB: three additive lights.
    rgb = Canvas(16, 16)
    rgb.paint(circle(8, 5.6, 4.6), (226, 44, 44, 235))
    rgb.paint(circle(5.4, 10.2, 4.6), (40, 176, 72, 215))
    rgb.paint(circle(10.6, 10.2, 4.6), (44, 96, 226, 200))
    rgb.save("colorSpaceIcon16RGB")

    # CMYK: the four inks as a square of squares.
    quadrants([(0, 166, 222), (226, 0, 122), (35, 31, 32), (255, 225, 0)], rounded_rect(1, 1, 15, 15, 2.5)).save("colorSpaceIcon16CMYK")

    # Gray: a ramp from white to black in a framed square.
    gray = Canvas(16, 16)
    gray.paint(rounded_rect(1, 1, 15, 15, 2.5), (90, 90, 90, 255))
    gray.paint(rounded_rect(2, 2, 14, 14, 1.8), lambda x, y: (255 * (1 - (x - 2) / 12),) * 3 + (255,))
    gray.save("colorSpaceIcon16GRAY")

    # L*a*b*: a lightness badge with the green-red and blue-yellow axes underneath.
    lab = Canvas(16, 16)
    lab.paint(rounded_rect(0.5, 0.5, 15.5, 15.5, 3.5), (70, 70, 78, 255))
    lab.paint(letters("LAB", top=2), (255, 255, 255, 255))
    lab.paint(lambda x, y: 2.5 <= x <= 13.5 and 9.5 <= y <= 11.5,
              lambda x, y: (40 + (210 * (x - 2.5) / 11), 170 - (120 * (x - 2.5) / 11), 70, 255))
    lab.paint(lambda x, y: 2.5 <= x <= 13.5 and 12 <= y <= 14,
              lambda x, y: (60 + (190 * (x - 2.5) / 11), 90 + (130 * (x - 2.5) / 11), 220 - (200 * (x - 2.5) / 11), 255))
    lab.save("colorSpaceIcon16LAB")


CHIP_WIDTH, CHIP_HEIGHT = 24, 16


def draw_chip_images():
    # The chip's mask: only its coverage matters; the colour is painted wherever it is opaque.
    mask = Canvas(CHIP_WIDTH, CHIP_HEIGHT)
    mask.paint(rounded_rect(1, 1, CHIP_WIDTH - 1, CHIP_HEIGHT - 1, 3), (0, 0, 0, 255))
    mask.save("swatchForegroundMask")

    # Behind the colour: a thin frame that shows at the mask's soft edge, so white and very light
    # swatches stand out from the page, and a checkerboard for any colour that is not opaque.
    background = Canvas(CHIP_WIDTH, CHIP_HEIGHT)
    background.paint(rounded_rect(0.5, 0.5, CHIP_WIDTH - 0.5, CHIP_HEIGHT - 0.5, 3.5), (96, 100, 110, 255))
    background.paint(rounded_rect(1, 1, CHIP_WIDTH - 1, CHIP_HEIGHT - 1, 3),
                     lambda x, y: (255, 255, 255, 255) if (int(x // 4) + int(y // 4)) % 2 == 0 else (214, 217, 222, 255))
    background.save("swatchBackground")


def main():
    os.makedirs(RESOURCES, exist_ok=True)
    draw_icons()
    draw_chip_images()
    spacer = Canvas(1, 1)
    spacer.save("spacer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
