#!/usr/bin/env python3
"""Writes documents of several pages, for the page facts and the preview's page strip.

    python3 scripts/make-page-fixtures.py                 writes the small fixtures into tests/data/pages/
    python3 scripts/make-page-fixtures.py --pages N OUT   writes one PDF-compatible .ai of N pages to OUT

The fixtures:
  Artboards.ai          PDF-compatible Illustrator-style document, three artboards (pages) of
                        200 x 100, 300 x 300 and 612 x 792 pt, metadata saying 3 pages.
  Spreads.indd          InDesign-like document: the database class identifier, then an XMP packet with
                        xmpTPg:NPages 3 and three xmp:PageInfo entries (page number + Base64 JPEG).
  SpreadsGap.indd       the same with 3 pages but thumbnails for pages 1 and 3 only.
The page thumbnails are drawn with Ghostscript (gs), which only rewriting the fixtures needs.
"""
import base64
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "..", "tests", "data", "pages")

PACKET_BEGIN = '<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
PACKET_END = '<?xpacket end="w"?>'


def xmp(description_body):
    return (PACKET_BEGIN +
            '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n'
            ' <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
            '  <rdf:Description rdf:about=""\n'
            '    xmlns:dc="http://purl.org/dc/elements/1.1/"\n'
            '    xmlns:xmp="http://ns.adobe.com/xap/1.0/"\n'
            '    xmlns:xmpTPg="http://ns.adobe.com/xap/1.0/t/pg/"\n'
            '    xmlns:stDim="http://ns.adobe.com/xap/1.0/sType/Dimensions#"\n'
            '    xmlns:xmpGImg="http://ns.adobe.com/xap/1.0/g/img/">\n'
            + description_body +
            '  </rdf:Description>\n'
            ' </rdf:RDF>\n'
            '</x:xmpmeta>\n' + PACKET_END)


def page_content(number, width, height):
    """A page of its own colour with `number` bars, so that pages tell apart in a picture."""
    colours = [(0.85, 0.20, 0.20), (0.20, 0.55, 0.25), (0.15, 0.35, 0.80)]
    r, g, b = colours[(number - 1) % len(colours)]
    lines = ["q", "%.2f %.2f %.2f rg" % (r, g, b), "0 0 %g %g re f" % (width, height), "1 1 1 rg"]
    bar = width / (2 * number + 1)
    for index in range(number):
        lines.append("%g %g %g %g re f" % (bar * (2 * index + 1), height * 0.2, bar, height * 0.6))
    lines.append("Q")
    return "\n".join(lines).encode()


def pdf_document(sizes, creator="Adobe Illustrator 27.0 (Macintosh)"):
    """A PDF whose pages have the given sizes (points); its XMP says PDF format, pages and the largest page."""
    largest = max(sizes, key=lambda size: size[0] * size[1])
    metadata = xmp(
        '   <dc:format>application/pdf</dc:format>\n'
        '   <xmp:CreatorTool>%s</xmp:CreatorTool>\n'
        '   <xmpTPg:NPages>%d</xmpTPg:NPages>\n'
        '   <xmpTPg:MaxPageSize rdf:parseType="Resource">\n'
        '    <stDim:w>%g</stDim:w>\n    <stDim:h>%g</stDim:h>\n    <stDim:unit>Points</stDim:unit>\n'
        '   </xmpTPg:MaxPageSize>\n' % (creator, len(sizes), largest[0], largest[1])).encode()
    objects = []  # bodies; object number = index + 1

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    pages = add(None)
    metadata_object = add(b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(metadata) + metadata + b"\nendstream")
    # Pages of the same size and number share one content stream: a long document stays small.
    contents = {}
    kids = []
    for index, (width, height) in enumerate(sizes):
        key = (index % 3 + 1, width, height)
        if key not in contents:
            stream = page_content(key[0], width, height)
            contents[key] = add(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %g %g] /Contents %d 0 R /Resources << >> >>"
                        % (pages, width, height, contents[key])))
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R /Metadata %d 0 R >>" % (pages, metadata_object)
    objects[pages - 1] = (b"<< /Type /Pages /Count %d /Kids [" % len(kids)
                          + b" ".join(b"%d 0 R" % kid for kid in kids) + b"] >>")
    out = bytearray(b"%PDF-1.6\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
    return bytes(out)


def jpeg_of_page(number, width, height):
    """A small JPEG of a page drawn as page_content draws it, by Ghostscript."""
    program = page_content(number, width, height).decode()
    program = program.replace(" rg", " setrgbcolor").replace(" re f", " rectfill").replace("q\n", "").replace("\nQ", "")
    return subprocess.run(
        ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-dJPEGQ=80", "-r72",
         "-g%dx%d" % (width, height), "-sOutputFile=-", "-c", program + " showpage"],
        check=True, stdout=subprocess.PIPE).stdout


def indesign_document(page_count, thumbnails):
    """InDesign's database header, then its XMP packet: NPages and one PageInfo entry per thumbnail."""
    entries = []
    for number, jpeg in thumbnails:
        encoded = base64.b64encode(jpeg).decode()
        lines = "&#xA;".join(encoded[at:at + 76] for at in range(0, len(encoded), 76))
        entries.append(
            '      <rdf:li rdf:parseType="Resource">\n'
            '       <xmpTPg:PageNumber>%d</xmpTPg:PageNumber>\n'
            '       <xmpGImg:format>JPEG</xmpGImg:format>\n'
            '       <xmpGImg:width>96</xmpGImg:width>\n'
            '       <xmpGImg:height>128</xmpGImg:height>\n'
            '       <xmpGImg:image>%s</xmpGImg:image>\n'
            '      </rdf:li>\n' % (number, lines))
    packet = xmp(
        '   <xmp:CreatorTool>Adobe InDesign 18.0 (Macintosh)</xmp:CreatorTool>\n'
        '   <xmpTPg:NPages>%d</xmpTPg:NPages>\n'
        '   <xmp:PageInfo>\n    <rdf:Seq>\n%s    </rdf:Seq>\n   </xmp:PageInfo>\n' % (page_count, "".join(entries)))
    header = b"\x06\x06\xed\xf5\xd8\x1d\x46\xe5\xbd\x31\xef\xe7\xfe\x74\xb7\x1d" + b"DOCUMENT" + b"\x01" + bytes(4096 - 25)
    return header + packet.encode()


def write(name, data):
    with open(os.path.join(OUTPUT, name), "wb") as file:
        file.write(data)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--pages":
        count = int(sys.argv[2])
        with open(sys.argv[3], "wb") as file:
            file.write(pdf_document([(612, 792)] * count))
        return
    if len(sys.argv) != 1:
        sys.exit(__doc__)
    os.makedirs(OUTPUT, exist_ok=True)
    write("Artboards.ai", pdf_document([(200, 100), (300, 300), (612, 792)]))
    thumbnails = [(number, jpeg_of_page(number, 96, 128)) for number in (1, 2, 3)]
    write("Spreads.indd", indesign_document(3, thumbnails))
    write("SpreadsGap.indd", indesign_document(3, [thumbnails[0], thumbnails[2]]))


if __name__ == "__main__":
    main()
