#!/usr/bin/env python3
"""How a build does on real EPS and Illustrator files (scripts/gather-real-eps.sh gathers some).

For every file it runs `vistrel thumbnail -s SIZE` and `vistrel info --json`, reads the file's own DSC
header as a viewer would, and counts:
  - box: files with a bounding box whose thumbnail has the box's proportions (+-1 px), the HiRes box
    when it has an area, else the integer box;
  - no-epsf: files whose first line lacks "EPSF" but that have a box, drawn at the box's proportions;
  - no-showpage: EPS that never say showpage, drawn at all;
  - creator: files with %%Creator whose facts name a creator tool;
  - fonts: files with a DSC font list whose facts list fonts.
Prints one line per failure (kind, file, what was seen) and a summary; exits 1 when any check failed.
  bench/real-files.py [--vistrel PATH] [--size N] [-j N] FOLDER...
"""
import argparse
import concurrent.futures
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

NUMBER = rb"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?"


def postscript_of(data):
    """The PostScript section of a file (a DOS EPS keeps it at an offset of its header)."""
    if data[:4] == b"\xc5\xd0\xd3\xc6" and len(data) >= 12:
        offset, length = struct.unpack("<II", data[4:12])
        return data[offset:offset + length]
    return data


def dsc_value(text, key):
    """The first value of a header comment, or of the trailer when the header says (atend)."""
    pattern = re.compile(rb"^%%" + key + rb":[ \t]*(.*?)[ \t]*\r?$", re.M)
    values = [m.group(1) for m in pattern.finditer(text)]
    for value in values:
        if value.strip() != b"(atend)":
            return value
    return None


def box_of(text):
    """The box a careful viewer crops to: HiRes when it has an area, else the integer box."""
    def numbers(key):
        value = dsc_value(text, key)
        if value is None:
            return None
        parts = re.findall(NUMBER, value)
        if len(parts) != 4:
            return None
        x1, y1, x2, y2 = (float(p) for p in parts)
        return (x1, y1, x2, y2) if x2 > x1 and y2 > y1 else None

    # As gs's EPS crop takes it, and the page size the facts give: the HiRes box wherever it has an area.
    return numbers(rb"HiResBoundingBox") or numbers(rb"BoundingBox")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def png_pixels(path):
    """Width, height and the rows of an 8-bit PNG (what the thumbnailer writes), as bytes per row."""
    data = open(path, "rb").read()
    position, idat, header = 8, b"", None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        position += 12 + length
    width, height, depth, colour = header[:4]
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up, corner = previous[x], previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def mean_difference(a, b):
    """Mean difference per sample of two pictures of one size, None when their sizes differ."""
    if a[:2] != b[:2] or len(a[2][0]) != len(b[2][0]):
        return None
    total = sum(abs(x - y) for row_a, row_b in zip(a[2], b[2]) for x, y in zip(row_a, row_b))
    return total / (a[0] * a[1] * len(a[2][0]) // a[0])


def expected_size(box, size):
    width, height = box[2] - box[0], box[3] - box[1]
    scale = size / max(width, height)
    return max(1, round(width * scale)), max(1, round(height * scale))


def check(path, vistrel, size, scratch):
    data = open(path, "rb").read()
    text = postscript_of(data)
    is_postscript = text.startswith(b"%!")
    first_line = text.split(b"\n", 1)[0].split(b"\r", 1)[0]
    header_end = text.find(b"%%EndComments")
    header = text[: header_end if header_end > 0 else 65536]
    result = {"file": path, "failures": []}

    out = os.path.join(scratch, "%d.png" % os.getpid())
    if os.path.exists(out):
        os.unlink(out)
    thumbnail = subprocess.run([vistrel, "thumbnail", "-s", str(size), path, out],
                               capture_output=True, timeout=120)
    drawn = thumbnail.returncode == 0 and os.path.exists(out)
    result["drawn"] = drawn
    picture = png_size(out) if drawn else None

    info = subprocess.run([vistrel, "info", "--json", path], capture_output=True, timeout=60)
    try:
        facts = json.loads(info.stdout)
    except ValueError:
        facts = {}

    # The header's box, or the trailer's where the header defers it: a placed EPS inside has boxes too.
    box = box_of(header + b"\n" + text[-65536:] if b"(atend)" in header else header) if is_postscript else None
    result["box"] = box is not None
    if box is not None and picture is not None:
        want = expected_size(box, size)
        fits = abs(picture[0] - want[0]) <= 1 and abs(picture[1] - want[1]) <= 1
        result["boxOk"] = fits
        if not fits:
            result["failures"].append(("box", "%dx%d, the box gives %dx%d" % (picture + want)))
        if b"EPSF" not in first_line:
            # Such a file is drawn right when it is drawn as the same file saying "EPSF" is.
            result["noEpsf"] = True
            twin = os.path.join(scratch, "twin.eps")
            with open(twin, "wb") as f:
                f.write(b"%!PS-Adobe-3.0 EPSF-3.0" + text[len(first_line):])
            twin_out = os.path.join(scratch, "twin.png")
            drawn_twin = subprocess.run([vistrel, "thumbnail", "-s", str(size), twin, twin_out],
                                        capture_output=True, timeout=120).returncode == 0
            difference = mean_difference(png_pixels(out), png_pixels(twin_out)) if drawn_twin else None
            if drawn_twin and (difference is None or difference > 2):
                result["failures"].append(("no-epsf", "differs from its EPSF twin by %s per sample" % (
                    "its size" if difference is None else "%.1f" % difference)))
    elif box is not None and b"EPSF" not in first_line:
        result["noEpsf"] = True

    if is_postscript and not re.search(rb"\bshowpage\b", text):
        result["noShowpage"] = True
        if not drawn:
            result["failures"].append(("no-showpage", thumbnail.stderr.decode(errors="replace").strip()))

    if is_postscript and dsc_value(header, rb"Creator"):
        result["creator"] = True
        if not facts.get("creatorTool"):
            result["failures"].append(("creator", "creatorTool is %r" % facts.get("creatorTool")))

    font_list = None
    for key in (rb"DocumentFonts", rb"DocumentNeededFonts", rb"DocumentNeededResources"):
        value = dsc_value(header, key)
        if value and (key != rb"DocumentNeededResources" or value.startswith(b"font")):
            font_list = value
            break
    if is_postscript and font_list and font_list.strip() not in (b"", b"font"):
        result["fonts"] = True
        if not facts.get("fonts"):
            result["failures"].append(("fonts", "no fonts for %r" % font_list[:60]))
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vistrel", default=os.path.join(os.path.dirname(__file__), "..", "build", "vistrel"))
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("-j", type=int, default=os.cpu_count())
    parser.add_argument("folders", nargs="+")
    arguments = parser.parse_args()

    files = []
    for folder in arguments.folders:
        for root, _, names in os.walk(folder):
            for name in names:
                if name.lower().endswith((".eps", ".epsi", ".epsf", ".ai")):
                    files.append(os.path.join(root, name))
    files.sort()

    counts = {key: [0, 0] for key in ("drawn", "box", "no-epsf", "no-showpage", "creator", "fonts")}
    failed = 0
    with tempfile.TemporaryDirectory() as scratch, \
            concurrent.futures.ThreadPoolExecutor(arguments.j) as pool:
        def one(path):
            # One scratch folder per thread: the PNG is named by process, not by thread.
            folder = tempfile.mkdtemp(dir=scratch)
            return check(path, os.path.abspath(arguments.vistrel), arguments.size, folder)

        for result in pool.map(one, files):
            counts["drawn"][1] += 1
            counts["drawn"][0] += result["drawn"]
            kinds = {kind for kind, _ in result["failures"]}
            for key, flag in (("box", "boxOk"), ("no-epsf", "noEpsf"), ("no-showpage", "noShowpage"),
                              ("creator", "creator"), ("fonts", "fonts")):
                present = result.get(flag) is not None if key == "box" else bool(result.get(flag))
                if present:
                    counts[key][1] += 1
                    counts[key][0] += key not in kinds
            for kind, seen in result["failures"]:
                failed += 1
                print("%-12s %s: %s" % (kind, result["file"], seen))
    print("files %d; " % len(files) + "; ".join("%s %d/%d" % (key, ok, total) for key, (ok, total) in counts.items()))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
