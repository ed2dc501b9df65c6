#!/usr/bin/env python3
"""Draws the bundle's small images (16x16 icons, swatch chip mask and background, spacer) as PNGs.

Shapes are described as point tests in points and rendered with 8x8 supersampling per pixel, so edges
are smooth without any imaging library. Every image is drawn twice: NAME.png at one pixel per point and
NAME@2x.png at two, for screens with two device pixels per CSS pixel. Run it after changing a drawing;
the PNGs it writes into generator/Resources are committed.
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
    """Straight-alpha RGBA floats; shapes are painted over what is there (source over).

    Sizes and shapes are in points; the bitmap has scale pixels per point.
    """

    def __init__(self, width, height, scale=1):
        self.scale = scale
        self.width, self.height = width * scale, height * scale
        self.rgba = [[0.0, 0.0, 0.0, 0.0] for _ in range(self.width * self.height)]

    def paint(self, inside, color):
        """inside(x, y) -> bool in points; color (r, g, b, a) 0..255, or a function of (x, y) in points."""
        step = 1.0 / (SAMPLES * self.scale)
        for py in range(self.height):
            for px in range(self.width):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if inside(px / self.scale + (sx + 0.5) * step, py / self.scale + (sy + 0.5) * step):
                            hits += 1
                if not hits:
                    continue
                centre = ((px + 0.5) / self.scale, (py + 0.5) / self.scale)
                rgba = color(*centre) if callable(color) else color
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
        suffix = "" if self.scale == 1 else "@%dx" % self.scale
        write_png(os.path.join(RESOURCES, name + suffix + ".png"), self.width, self.height, data)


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


# The outline of the colour icons and chips: a mid grey that stands out at 3:1 or more from both the
# light and the dark page (white, #f7f8fa, #22252b, #262a31), so that a black, white or yellow ink
# never melts into the row behind it.
KEYLINE = (120, 124, 132, 255)


def badge(color, text, scale):
    canvas = Canvas(16, 16, scale)
    canvas.paint(rounded_rect(0.5, 0.5, 15.5, 15.5, 3.5), darker(color, 0.25) + (255,))
    canvas.paint(rounded_rect(1.5, 1.5, 14.5, 14.5, 2.5), vertical_gradient(lighter(color, 0.18), color))
    canvas.paint(letters(text), (255, 255, 255, 255))
    return canvas


def quadrants(colors, shape, scale):
    """Four colours in the quadrants of a shape, top left, top right, bottom right, bottom left."""
    canvas = Canvas(16, 16, scale)
    tests = [lambda x, y: x < 8 and y < 8, lambda x, y: x >= 8 and y < 8, lambda x, y: x >= 8 and y >= 8, lambda x, y: x < 8 and y >= 8]
    for test, color in zip(tests, colors):
        canvas.paint(both(shape, test), color + (255,))
    return canvas


def draw_icons(scale):
    badge((118, 76, 168), "T1", scale).save("fontTypeIcon16Type1")
    badge((38, 110, 196), "TT", scale).save("fontTypeIcon16TrueType")
    badge((30, 138, 92), "OT", scale).save("fontTypeIcon16OpenType")
    badge((132, 138, 148), "?", scale).save("fontTypeIcon16Unknown")
    badge((150, 154, 162), "?", scale).save("unknownIcon16")

    # Process colour: the four inks in a round chip.
    process = quadrants([(0, 166, 222), (226, 0, 122), (255, 225, 0), (35, 31, 32)], circle(8, 8, 7.1), scale)
    process.paint(ring(8, 8, 8, 6.9), KEYLINE)
    process.save("colorTypeIcon16PROCESS")

    # Global colour: a swatch square with the white corner that marks a global swatch.
    global_ = Canvas(16, 16, scale)
    global_.paint(rounded_rect(0, 0, 16, 16, 3), KEYLINE)
    global_.paint(rounded_rect(1, 1, 15, 15, 2), (74, 108, 170, 255))
    global_.paint(both(polygon([(14.2, 7.4), (14.2, 14.2), (7.4, 14.2)]), rounded_rect(2, 2, 14, 14, 1.5)), (255, 255, 255, 255))
    global_.save("colorTypeIcon16GLOBAL")

    # Spot colour: one ink, a round chip with the spot dot marker.
    spot = Canvas(16, 16, scale)
    spot.paint(circle(8, 8, 7.1), (236, 112, 24, 255))
    spot.paint(ring(8, 8, 8, 6.9), KEYLINE)
    spot.paint(circle(11.2, 11.2, 2.6), (255, 255, 255, 255))
    spot.paint(circle(11.2, 11.2, 1.4), (236, 112, 24, 255))
    spot.save("colorTypeIcon16SPOT")

    # RGB: three additive lights on a dark tile.
    rgb = Canvas(16, 16, scale)
    rgb.paint(rounded_rect(0, 0, 16, 16, 3), KEYLINE)
    rgb.paint(rounded_rect(1, 1, 15, 15, 2), (28, 30, 36, 255))
    rgb.paint(circle(8, 6.1, 3.9), (236, 52, 52, 240))
    rgb.paint(circle(5.8, 9.9, 3.9), (52, 196, 84, 220))
    rgb.paint(circle(10.2, 9.9, 3.9), (64, 120, 246, 210))
    rgb.save("colorSpaceIcon16RGB")

    # CMYK: the four inks as a square of squares.
    cmyk = Canvas(16, 16, scale)
    cmyk.paint(rounded_rect(0, 0, 16, 16, 3), KEYLINE)
    inks = quadrants([(0, 166, 222), (226, 0, 122), (35, 31, 32), (255, 225, 0)], rounded_rect(1, 1, 15, 15, 2), scale)
    for index, pixel in enumerate(inks.rgba):
        if pixel[3] > 0:
            cmyk._over(index % cmyk.width, index // cmyk.width, pixel, pixel[3])
    cmyk.save("colorSpaceIcon16CMYK")

    # Gray: a ramp from white to black in a framed square.
    gray = Canvas(16, 16, scale)
    gray.paint(rounded_rect(0, 0, 16, 16, 3), KEYLINE)
    gray.paint(rounded_rect(1, 1, 15, 15, 2), lambda x, y: (255 * (1 - (x - 1) / 14),) * 3 + (255,))
    gray.save("colorSpaceIcon16GRAY")

    # L*a*b*: a lightness badge with the green-red and blue-yellow axes underneath.
    lab = Canvas(16, 16, scale)
    lab.paint(rounded_rect(0, 0, 16, 16, 3.5), KEYLINE)
    lab.paint(rounded_rect(1, 1, 15, 15, 2.5), (70, 70, 78, 255))
    lab.paint(letters("LAB", top=2), (255, 255, 255, 255))
    lab.paint(lambda x, y: 2.5 <= x <= 13.5 and 9 <= y <= 11,
              lambda x, y: (40 + (210 * (x - 2.5) / 11), 170 - (120 * (x - 2.5) / 11), 70, 255))
    lab.paint(lambda x, y: 2.5 <= x <= 13.5 and 11.5 <= y <= 13.5,
              lambda x, y: (60 + (190 * (x - 2.5) / 11), 90 + (130 * (x - 2.5) / 11), 220 - (200 * (x - 2.5) / 11), 255))
    lab.save("colorSpaceIcon16LAB")


CHIP_WIDTH, CHIP_HEIGHT = 24, 16


def draw_chip_images(scale):
    # The chip's mask: only its coverage matters; the colour is painted wherever it is opaque.
    mask = Canvas(CHIP_WIDTH, CHIP_HEIGHT, scale)
    mask.paint(rounded_rect(1, 1, CHIP_WIDTH - 1, CHIP_HEIGHT - 1, 2.5), (0, 0, 0, 255))
    mask.save("swatchForegroundMask")

    # Behind the colour: a one-point frame around the mask, on whole pixels so that it is solid at 1x, so white, black and very light or dark
    # swatches stand out from the page in light and dark mode, and a checkerboard for any colour that
    # is not opaque.
    background = Canvas(CHIP_WIDTH, CHIP_HEIGHT, scale)
    background.paint(rounded_rect(0, 0, CHIP_WIDTH, CHIP_HEIGHT, 3.5), KEYLINE)
    background.paint(rounded_rect(1, 1, CHIP_WIDTH - 1, CHIP_HEIGHT - 1, 2.5),
                     lambda x, y: (255, 255, 255, 255) if (int(x // 4) + int(y // 4)) % 2 == 0 else (214, 217, 222, 255))
    background.save("swatchBackground")


def main():
    os.makedirs(RESOURCES, exist_ok=True)
    for scale in (1, 2):
        draw_icons(scale)
        draw_chip_images(scale)
    # Transparent: it only holds space, so it needs no 2x form.
    Canvas(1, 1).save("spacer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
