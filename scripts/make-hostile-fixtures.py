#!/usr/bin/env python3
"""Writes small hostile documents into a folder, one per class of input that once ran a request
past any sensible time or memory: giant pages, deeply nested PDF forms, PICT drawing bombs,
images whose headers promise far more pixels than their bytes hold, a PostScript memory bomb, a
PDF page of millions of graphics-state saves, and an EPS that never ends linking thousands of
files that are all found (in a Links folder beside it). Also an A4 page to compare the giant ones
with. Usage: make-hostile-fixtures.py FOLDER"""
import os
import struct
import sys
import zlib


def pdf(objects):
    """A PDF of the given object bodies (numbered from 1; object 1 is the catalog)."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def stream(dictionary, data):
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def page_pdf(width, height):
    """One page of width x height points: a blue square and a red diagonal band."""
    content = (b"0 0 1 rg %g %g %g %g re f 1 0 0 rg %g w 0 0 m %g %g l S"
               % (width * 0.1, height * 0.1, width * 0.8, height * 0.8, width / 20, width, height))
    return pdf([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] /Contents 4 0 R >>" % (width, height),
        stream(b"", content),
    ])


def nested_forms_pdf(depth):
    """A page that draws form depth-1, each form drawing the one below it twice: 2^depth fills."""
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /F 5 0 R >> >> >>",
        stream(b"", b"/F Do"),
    ]
    first = len(objects) + 1
    for level in range(depth):
        number = first + level
        if level == depth - 1:
            objects.append(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 200]", b"0 0 1 rg 10 10 180 180 re f"))
        else:
            objects.append(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /F %d 0 R >> >>"
                                  % (number + 1), b"q /F Do Q q 0.5 0 0 0.5 0 0 cm /F Do Q"))
    return pdf(objects)


def saves_pdf(saves):
    """A page whose compressed content is `saves` graphics-state saves ("q") and nothing else: a few
    kilobytes that make a renderer keep a copy of its state for each."""
    return pdf([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        stream(b"/Filter /FlateDecode", zlib.compress(b"q " * saves, 9)),
    ])


def linking_eps(paths):
    """An EPS whose PostScript never ends and whose XMP manifest links the given file paths."""
    items = b"".join(b'<rdf:li rdf:parseType="Resource"><stMfs:reference rdf:parseType="Resource">'
                     b'<stRef:filePath>%s</stRef:filePath></stMfs:reference></rdf:li>' % path.encode() for path in paths)
    xmp = (b'%%BeginMetadata\n<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>\n<x:xmpmeta xmlns:x="adobe:ns:meta/">'
           b'<rdf:RDF><rdf:Description rdf:about=""><xapMM:Manifest><rdf:Seq>\n' + items
           + b'</rdf:Seq></xapMM:Manifest></rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end="w"?>\n%%EndMetadata\n')
    # The loop comes first: gs never reads the metadata, which is not PostScript.
    return eps(100, 100, b"{ 1 pop } loop\n" + xmp)


def long_paths_xmp(levels=32, name_length=4000, items=28000):
    """XMP whose fields nest `levels` deep, each named by `name_length` characters, around `items` empty
    list items: half a megabyte of text whose every item's path, as an XMP toolkit's iterator builds it,
    is 128,000 characters long."""
    name = b"xmp:" + b"n" * name_length
    body = b"".join(b"<" + name + b' rdf:parseType="Resource">' for _ in range(levels - 1))
    body += b"<" + name + b"><rdf:Bag>" + b"<rdf:li/>" * items + b"</rdf:Bag>"
    body += b"".join(b"</" + name + b">" for _ in range(levels))
    return (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>\n<x:xmpmeta xmlns:x="adobe:ns:meta/">'
            b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
            b'<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" '
            b'xmlns:xmpTPg="http://ns.adobe.com/xap/1.0/t/pg/" xmlns:xmpGImg="http://ns.adobe.com/xap/1.0/g/img/">'
            # Named, so that the fonts, the creator tool and the thumbnail are all looked for by a second reading.
            + body + b"<xmpTPg:Fonts/><xmp:CreatorTool/><xmpGImg:image/></rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>\n")


def pict_stretch_bomb(frame, bitmaps):
    """A version 2 PICT whose frame is frame x frame and which draws `bitmaps` 8 x 1 bitmaps, each
    stretched over the whole frame."""
    body = bytearray()
    body += struct.pack(">H", 0) + struct.pack(">4h", 0, 0, frame, frame)
    body += b"\x00\x11\x02\xff"  # version 2
    body += b"\x0c\x00" + struct.pack(">hh", -2, 0) + struct.pack(">ii", 72 << 16, 72 << 16)
    body += struct.pack(">4h", 0, 0, frame, frame) + b"\x00\x00\x00\x00"
    for _ in range(bitmaps):
        body += b"\x00\x90"  # BitsRect
        body += struct.pack(">H", 1)  # rowBytes: 8 one-bit pixels
        body += struct.pack(">4h", 0, 0, 1, 8)  # bounds
        body += struct.pack(">4h", 0, 0, 1, 8)  # source rectangle
        body += struct.pack(">4h", 0, 0, frame, frame)  # destination: the whole frame
        body += struct.pack(">H", 0)  # copy
        body += b"\xaa"
        if len(body) % 2:
            body += b"\x00"
    body += b"\x00\xff"
    return bytes(body)


def gif_promise(width, height):
    """A GIF whose screen and image claim width x height pixels and whose data holds almost none."""
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0))
    out += b"\x00\x00\x00\xff\xff\xff"  # two-entry colour table
    out += b"," + struct.pack("<HHHHB", 0, 0, width, height, 0)
    out += b"\x02\x02\x44\x01\x00;"  # LZW minimum code size 2, one tiny block
    return bytes(out)


def png_promise(width, height):
    """A PNG whose header claims width x height RGBA pixels; its data is a few compressed rows."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = zlib.compress(b"\x00" * (1 + 4 * width) * 64, 9)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", rows) + chunk(b"IEND", b""))


def freehand(picture):
    """A FreeHand 11 file whose picture data (at byte 92) is the given image."""
    return b"FHD3" + b"\x00" * 88 + picture


def eps(width, height, program):
    return (b"%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 %d %d\n%%%%EndComments\n" % (width, height)
            + program + b"\nshowpage\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    files = {
        "a4.ai": page_pdf(595, 842),
        "huge-page-14400.ai": page_pdf(14400, 14400),
        "huge-page-30000.ai": page_pdf(30000, 30000),
        "huge-page-30000.eps": eps(30000, 30000, b"0 0 1 setrgbcolor 0 0 30000 30000 rectfill"),
        "small-100x50.eps": eps(100, 50, b"0 0 1 setrgbcolor 10 10 80 30 rectfill 1 0 0 setrgbcolor "
                                 b"/Helvetica findfont 20 scalefont setfont 15 18 moveto (Sharp) show"),
        "nested-forms-40.ai": nested_forms_pdf(40),
        "gs-memory-bomb.eps": eps(100, 100, b"/a [ 0 1 100000 { pop 10000000 string } for ] def"),
        "pict-stretch-4000.fh11": freehand(pict_stretch_bomb(4000, 100)),
        "pict-stretch-10000.fh11": freehand(pict_stretch_bomb(10000, 100)),
        "gif-promise-10000.fh11": freehand(gif_promise(10000, 10000)),
        "png-promise-10000.fh11": freehand(png_promise(10000, 10000)),
        "xmp-long-paths.eps": eps(100, 100, b"%%BeginMetadata\n" + long_paths_xmp() + b"%%EndMetadata\n"),
        # An InDesign document is its database's GUID and then pages of objects; the packet is found anywhere
        # in its last 512 KiB.
        "xmp-long-paths.indd": bytes.fromhex("0606edf5d81d46e5bd31efe7fe74b71d") + b"\0" * 4080 + long_paths_xmp(),
    }
    # As many links as the first 512 KiB (where metadata is looked for) can hold: 3,662 of five
    # types, recorded by name only and all found in Links/ beside the document.
    kinds = ["psd", "tif", "jpg", "png", "pdf"]
    links = ["%04d.%s" % (number, kinds[number % len(kinds)]) for number in range(3662)]
    files["links-3662-never-ends.eps"] = linking_eps(links)
    files["saves-3000000.ai"] = saves_pdf(3000000)
    os.makedirs(os.path.join(folder, "Links"), exist_ok=True)
    for link in links:
        with open(os.path.join(folder, "Links", link), "wb") as out:
            out.write(b"x")
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    # A sparse file of 20 GB that is only a PDF header: the last resort would read all of it.
    with open(os.path.join(folder, "sparse-20g.ai"), "wb") as out:
        out.write(b"%PDF-1.4\n")
        out.truncate(20 << 30)


if __name__ == "__main__":
    main()
