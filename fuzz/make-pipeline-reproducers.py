#!/usr/bin/env python3
"""Writes the inputs that scripts/test-pipeline-fuzz.sh found over the budget, rebuilt from the
tests/corpus documents they were mutated from, so they can be run again by hand:

    python3 fuzz/make-pipeline-reproducers.py DIR
    /usr/bin/time -v build/vistrel info --json --picture DIR/NAME

- gs-memory.eps: eps-flat_oodraw_ai-3-lev2.eps cut after 2,140 bytes, a line break and slash in the
  prolog replaced by the four bytes 80 00 00 00, one "s" made a "c". gs reaches 2.2-3.2 GB and about
  20 s (release build, 2026-12-13), in preview, thumbnail and info --picture alike.
"""
import os
import sys

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

# name: (corpus document, bytes kept from its start, [(offset, length replaced, new bytes), ...] in
# ascending order of offset, applied from the last so offsets stay those of the original)
REPRODUCERS = {
    "gs-memory.eps": ("eps/eps-flat_oodraw_ai-3-lev2.eps", 2140, [(1634, 2, b"\x80\x00\x00\x00"), (2039, 1, b"c")]),
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-pipeline-reproducers.py DIR")
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, (source, kept, patches) in REPRODUCERS.items():
        data = bytearray(open(os.path.join(TOP, "tests", "corpus", source), "rb").read()[:kept])
        for offset, length, replacement in reversed(patches):
            data[offset:offset + length] = replacement
        with open(os.path.join(sys.argv[1], name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
