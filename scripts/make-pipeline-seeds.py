#!/usr/bin/env python3
"""Writes small documents of every type that reach each picture source and parser of the pipeline,
as seeds for scripts/test-pipeline-fuzz.sh:

    python3 scripts/make-pipeline-seeds.py DIR

- seed-pdf.ai          PDF-based Illustrator file: XMP declaring PDF content, fonts, swatches, a page
                       that draws through nested form XObjects (rendered whole)
- seed-ps.ai           PostScript-based Illustrator file: an %AI7_Thumbnail hex picture, no PDF
- seed-xmp.ai          Illustrator file whose only picture is a TIFF thumbnail in its XMP
- seed.eps             EPS with a bounding box, a drawing and an XMP packet (rendered by gs)
- seed-doseps.eps      DOS EPS header (C5 D0 D3 C6) in front of the PostScript and a TIFF preview
- seed.indd            InDesign header GUID, XMP with a PNG thumbnail, fonts, links and swatches
- seed.inx             InDesign interchange XML with the same XMP
- seed.fh11            FreeHand document with a PNG at byte 92
- seed-fork.ai         Illustrator file with no picture of its own, and ._seed-fork.ai beside it: an
                       AppleDouble sidecar whose resource fork holds a PICT (a bitmap drawn stretched)

Everything is written here from nothing; nothing is copied from anywhere.
"""
import base64
import os
import struct
import sys
import zlib


def png(width, height, rgba_of):
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes(rgba_of(x, y)) for x in range(width))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def tiff(width, height, rgb_of):
    """Uncompressed little-endian RGB TIFF, strip after the directory."""
    pixels = b"".join(bytes(rgb_of(x, y)) for y in range(height) for x in range(width))
    entries = [
        (256, 3, 1, width), (257, 3, 1, height), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 2),
        (273, 4, 1, 0), (277, 3, 1, 3), (278, 3, 1, height), (279, 4, 1, len(pixels)),
    ]
    directory_size = 2 + 12 * len(entries) + 4
    strip_offset = 8 + directory_size
    out = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 273:
            value = strip_offset
        if kind == 3:
            out += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, count, value)
    return out + struct.pack("<I", 0) + pixels


def checker(x, y):
    return (230, 40, 40, 255) if (x // 4 + y // 4) % 2 else (20, 60, 200, 128)


def xmp(thumbnail=None, pdf=False):
    """An XMP packet with the elements the parsers read: format, tool, fonts, links, plates, swatches."""
    image = ""
    if thumbnail is not None:
        text = base64.b64encode(thumbnail).decode()
        text = "&#xA;".join(text[index:index + 76] for index in range(0, len(text), 76))
        image = f"""<xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType="Resource">
<xmpGImg:width>16</xmpGImg:width><xmpGImg:height>16</xmpGImg:height>
<xmpGImg:format>JPEG</xmpGImg:format><xmpGImg:image>{text}</xmpGImg:image>
</rdf:li></rdf:Alt></xmp:Thumbnails>"""
    return f"""<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:xmp="http://ns.adobe.com/xap/1.0/"
 xmlns:xmpGImg="http://ns.adobe.com/xap/1.0/g/img/" xmlns:xmpTPg="http://ns.adobe.com/xap/1.0/t/pg/"
 xmlns:stFnt="http://ns.adobe.com/xap/1.0/sType/Font#" xmlns:xmpG="http://ns.adobe.com/xap/1.0/g/"
 xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/" xmlns:stRef="http://ns.adobe.com/xap/1.0/sType/ResourceRef#">
{"<dc:format>application/pdf</dc:format>" if pdf else "<dc:format>application/postscript</dc:format>"}
<xmp:CreatorTool>Seed Writer 1.0</xmp:CreatorTool>
{image}
<xmpTPg:Fonts><rdf:Bag>
<rdf:li rdf:parseType="Resource"><stFnt:fontName>SeedSans-Bold</stFnt:fontName><stFnt:fontFamily>Seed Sans</stFnt:fontFamily>
<stFnt:fontFace>Bold</stFnt:fontFace><stFnt:fontType>Open Type</stFnt:fontType><stFnt:fontFileName>SeedSans-Bold.otf</stFnt:fontFileName></rdf:li>
<rdf:li rdf:parseType="Resource"><stFnt:fontName>Caf\xc3\xa9Serif</stFnt:fontName><stFnt:fontFamily>Caf\xc3\xa9 Serif</stFnt:fontFamily>
<stFnt:fontType>TrueType</stFnt:fontType></rdf:li>
</rdf:Bag></xmpTPg:Fonts>
<xmpMM:Manifest><rdf:Seq>
<rdf:li rdf:parseType="Resource"><stMfs:linkForm>ReferenceStream</stMfs:linkForm>
<stMfs:reference rdf:parseType="Resource"><stRef:filePath>/nowhere/photo.tif</stRef:filePath></stMfs:reference></rdf:li>
<rdf:li rdf:parseType="Resource"><stMfs:reference rdf:parseType="Resource"><stRef:filePath>../linked &amp; pic.psd</stRef:filePath></stMfs:reference></rdf:li>
</rdf:Seq></xmpMM:Manifest>
<xmpTPg:PlateNames><rdf:Seq><rdf:li>Cyan</rdf:li><rdf:li>Magenta</rdf:li><rdf:li>Yellow</rdf:li><rdf:li>Black</rdf:li><rdf:li>PANTONE 185 C</rdf:li></rdf:Seq></xmpTPg:PlateNames>
<xmpTPg:SwatchGroups><rdf:Seq><rdf:li rdf:parseType="Resource"><xmpG:groupName>Default Swatch Group</xmpG:groupName>
<xmpG:groupType>0</xmpG:groupType><xmpG:Colorants><rdf:Seq>
<rdf:li rdf:parseType="Resource"><xmpG:swatchName>Process Teal</xmpG:swatchName><xmpG:mode>CMYK</xmpG:mode><xmpG:type>PROCESS</xmpG:type>
<xmpG:cyan>80.000000</xmpG:cyan><xmpG:magenta>0.000000</xmpG:magenta><xmpG:yellow>30.000000</xmpG:yellow><xmpG:black>5.000000</xmpG:black></rdf:li>
<rdf:li rdf:parseType="Resource"><xmpG:swatchName>Screen Red</xmpG:swatchName><xmpG:mode>RGB</xmpG:mode><xmpG:type>PROCESS</xmpG:type>
<xmpG:red>255</xmpG:red><xmpG:green>0</xmpG:green><xmpG:blue>0</xmpG:blue></rdf:li>
<rdf:li rdf:parseType="Resource"><xmpG:swatchName>PANTONE 185 C</xmpG:swatchName><xmpG:mode>LAB</xmpG:mode><xmpG:type>SPOT</xmpG:type><xmpG:tint>100.000000</xmpG:tint>
<xmpG:L>47.450001</xmpG:L><xmpG:A>72</xmpG:A><xmpG:B>45</xmpG:B></rdf:li>
<rdf:li rdf:parseType="Resource"><xmpG:swatchName>Half Grey</xmpG:swatchName><xmpG:mode>GRAY</xmpG:mode><xmpG:type>PROCESS</xmpG:type><xmpG:gray>50</xmpG:gray></rdf:li>
</rdf:Seq></xmpG:Colorants></rdf:li></rdf:Seq></xmpTPg:SwatchGroups>
</rdf:Description></rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>""".encode("latin-1", "replace")


def pdf(metadata, content, forms=3):
    """A one-page PDF with uncompressed streams, the XMP as the catalog's metadata, and a chain of
    form XObjects each drawing the next."""
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    pages = add(None)
    meta = add(b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(metadata) + metadata + b"\nendstream")
    previous = None
    for level in range(forms):
        inner = b"0.9 0.9 scale 5 5 m 60 5 l 30 50 l f" + (b" /F%d Do" % previous if previous else b"")
        resources = b"/Resources << /XObject << /F%d %d 0 R >> >>" % (previous, previous) if previous else b""
        previous = add(b"<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] %s /Length %d >>\nstream\n" % (resources, len(inner)) + inner + b"\nendstream")
    content = content + b" /F%d Do" % previous
    stream = add(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    page = add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 200 150] /Contents %d 0 R /Resources << /XObject << /F%d %d 0 R >> >> >>" % (pages, stream, previous, previous))
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R /Metadata %d 0 R >>" % (pages, meta)
    objects[pages - 1] = b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page
    out = b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
    return out


def ai7_thumbnail(width, height):
    palette = "".join("%02X%02X%02X" % (index, 255 - index, (index * 7) % 256) for index in range(256))
    pixels = "".join("%02X" % ((x * 16 + y * 3) % 250) for y in range(height) for x in range(width))
    # A run: marker FD, count, value.
    pixels += "FD0810"
    text = palette + pixels
    lines = "\r".join("%" + text[index:index + 64] for index in range(0, len(text), 64))
    return ("%%AI7_Thumbnail: %d %d 8\r%%%%BeginData: %d Hex Bytes\r%s\r%%%%EndData\r" % (width, height, len(text) // 2, lines)).encode()


def pict(width, height, frame):
    """A version 1 PICT: a BitsRect of a 1-bit width x height checkerboard drawn over frame x frame."""
    row_bytes = ((width + 15) // 16) * 2
    bits = b"".join(bytes((0xAA if y % 2 else 0x55) for _ in range(row_bytes)) for y in range(height))
    body = struct.pack(">hhhh", 0, 0, frame, frame) + b"\x11\x01"
    body += b"\x01" + struct.pack(">hhhhh", 10, 0, 0, frame, frame)  # clip region
    body += b"\x90" + struct.pack(">h", row_bytes) + struct.pack(">hhhh", 0, 0, height, width)
    body += struct.pack(">hhhh", 0, 0, height, width) + struct.pack(">hhhh", 0, 0, frame, frame) + struct.pack(">h", 0)
    body += bits + b"\xff"
    return struct.pack(">H", (len(body) + 2) & 0xFFFF) + body


def resource_fork(kind, number, data):
    """A resource fork holding one resource."""
    entry = struct.pack(">I", len(data)) + data
    type_list = struct.pack(">h", 0) + kind + struct.pack(">hh", 0, 10)
    reference = struct.pack(">hhII", number, -1, 0, 0)  # data at offset 0 of the data area
    resource_map_body = type_list + reference
    map_length = 28 + len(resource_map_body)
    data_offset, map_offset = 256, 256 + len(entry)
    header = struct.pack(">IIII", data_offset, map_offset, len(entry), map_length)
    resource_map = header + struct.pack(">IHH", 0, 0, 0) + struct.pack(">HH", 28, map_length) + resource_map_body
    return header + b"\x00" * (256 - 16) + entry + resource_map


def apple_double(fork):
    header = struct.pack(">II", 0x00051607, 0x00020000) + b"\x00" * 16 + struct.pack(">H", 1)
    offset = len(header) + 12
    return header + struct.pack(">III", 2, offset, len(fork)) + fork


POSTSCRIPT_DRAWING = b"""gsave
0.2 0.5 0.8 setrgbcolor 10 10 100 60 rectfill
1 0 0 setrgbcolor 5 setlinewidth newpath 20 20 moveto 110 70 lineto stroke
/Helvetica findfont 12 scalefont setfont 15 40 moveto (Seed) show
grestore
"""


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-pipeline-seeds.py DIR")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    thumbnail_png = png(16, 16, checker)
    thumbnail_tiff = tiff(12, 9, lambda x, y: (x * 20, y * 25, 128))
    eps = (b"%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Seed Writer\n%%BoundingBox: 0 0 120 80\n"
           b"%%HiResBoundingBox: 0 0 120 80\n%%EndComments\n% " + xmp().replace(b"\n", b"\n% ") + b"\n" + POSTSCRIPT_DRAWING + b"showpage\n%%EOF\n")
    tiff_preview = tiff(6, 4, lambda x, y: (200, x * 40, y * 60))
    doseps = struct.pack("<IIIIIIIH", 0xC6D3D0C5, 30, len(eps), 0, 0, 30 + len(eps), len(tiff_preview), 0xFFFF) + eps + tiff_preview
    files = {
        "seed-pdf.ai": pdf(xmp(thumbnail_png, pdf=True), b"q 0 0 1 rg 10 10 180 130 re f Q"),
        "seed-ps.ai": (b"%!PS-Adobe-3.0\r%%Creator: Adobe Illustrator(R) 8.0\r%%BoundingBox: 0 0 120 80\r%%EndComments\r"
                       + ai7_thumbnail(10, 7) + POSTSCRIPT_DRAWING.replace(b"\n", b"\r") + b"%%EOF\r"),
        "seed-xmp.ai": b"%!PS-Adobe-3.0\n%%Creator: Seed Writer\n%%BoundingBox: 0 0 10 10\n" + xmp(thumbnail_tiff) + b"\n%%EOF\n",
        "seed.eps": eps,
        "seed-doseps.eps": doseps,
        "seed.indd": (bytes.fromhex("0606EDF5D81D46E5BD31EFE7FE74B71D") + b"DOCUMENT" + b"\x00" * 4072
                      + xmp(thumbnail_png) + b"\x00" * 512),
        "seed.inx": (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<?aid style="33" type="document" readerVersion="6.0"?>\n'
                     b"<Document>" + xmp(thumbnail_png).replace(b"<?xpacket", b"<!--xpacket").replace(b"?>", b"-->") + b"</Document>\n"),
        "seed.fh11": b"FHD3" + b"\x00" * 44 + b"AGD3" + b"\x00" * 40 + thumbnail_png,
        "seed-fork.ai": b"%!PS-Adobe-3.0\n%%Creator: Seed Writer\n%%BoundingBox: 0 0 10 10\n%%EOF\n",
        "._seed-fork.ai": apple_double(resource_fork(b"PICT", 256, pict(8, 4, 300))),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
