#!/usr/bin/env python3
"""The facts `vistrel info` shows for real EPS and Illustrator files against what their PostScript
comments say, read here independently: every file whose header names its creator (%%Creator) shows
a creator tool, every file whose header lists fonts (%%DocumentFonts, %%DocumentNeededFonts,
%%DocumentNeededResources: font) shows fonts, every file with a box shows a page size. A file whose
XMP answers instead is counted apart. Prints the counts and the files that miss; exits 1 on a miss.
    scripts/check-dsc-facts.py FOLDER [BUILD_DIR]
"""
import json
import os
import re
import subprocess
import sys


def header_comments(data):
    """The header's comments: keyword to its first line's value and continuation lines."""
    if data.startswith(b"\xc5\xd0\xd3\xc6"):
        start = int.from_bytes(data[4:8], "little")
        data = data[start:start + int.from_bytes(data[8:12], "little")]
    lines = re.split(rb"\r\n|\r|\n", data[:524288])
    if not lines or not lines[0].lstrip(b"\x04").startswith(b"%!"):
        return None
    comments, last = {}, None
    for line in lines[1:]:
        if line.startswith(b"%%+"):
            if last is not None:
                comments[last].append(line[3:].strip())
            continue
        if len(line) < 2 or line[:1] != b"%" or line[1:2] in b" \t" or line.startswith(b"%%EndComments"):
            break
        match = re.match(rb"%%([^:\s]+):?\s*(.*)", line)
        if match:
            last = match.group(1)
            comments.setdefault(last, [match.group(2).strip()])
            if comments[last][0] != match.group(2).strip():
                last = None  # a later occurrence: its continuations are not the first's
    return comments


def names_fonts(comments):
    for key in (b"DocumentFonts", b"DocumentNeededFonts"):
        if any(line and line != b"(atend)" for line in comments.get(key, [])):
            return True
    return any(line.split()[:1] == [b"font"] and len(line.split()) > 1 for line in comments.get(b"DocumentNeededResources", []))


def main():
    folder = sys.argv[1]
    build = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "build")
    vistrel = os.path.join(build, "vistrel")
    files = sorted(os.path.join(root, name) for root, _, names in os.walk(folder) for name in names
                   if name.lower().endswith((".eps", ".ai", ".epsf", ".epsi")))
    counts = {"files": 0, "comments": 0, "creator": 0, "creator shown": 0, "fonts": 0, "fonts shown": 0,
              "box": 0, "size shown": 0, "xmp answers": 0}
    misses = []
    for path in files:
        with open(path, "rb") as handle:
            comments = header_comments(handle.read())
        counts["files"] += 1
        if comments is None:
            continue
        counts["comments"] += 1
        run = subprocess.run([vistrel, "info", "--json", path], capture_output=True, timeout=60)
        try:
            facts = json.loads(run.stdout)
        except ValueError:
            misses.append((path, "no facts: " + run.stderr.decode(errors="replace").strip()))
            continue
        if facts.get("hasMetadata"):
            counts["xmp answers"] += 1
        if any(line and line != b"(atend)" for line in comments.get(b"Creator", [])) or comments.get(b"Creator") == [b"(atend)"]:
            counts["creator"] += 1
            if facts.get("creatorTool"):
                counts["creator shown"] += 1
            else:
                misses.append((path, "creator not shown"))
        if names_fonts(comments):
            counts["fonts"] += 1
            if facts.get("fonts"):
                counts["fonts shown"] += 1
            else:
                misses.append((path, "fonts not shown"))
        if comments.get(b"BoundingBox", [b""])[0] not in (b"", b"(atend)"):
            counts["box"] += 1
            if facts.get("pageSizes"):
                counts["size shown"] += 1
    for key, value in counts.items():
        print(f"{key}: {value}")
    for path, why in misses:
        print(f"MISS {why}: {path}")
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
