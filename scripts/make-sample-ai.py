#!/usr/bin/env python3
"""Writes examples/Poster.ai: a small PDF-based Illustrator-style document for trying Vistrel Pro.

The document carries what an Illustrator file of today carries in its XMP packet: the PDF format
declaration, the fonts (xmpTPg:Fonts), two linked images (xmpMM:Manifest), separation plates and a
swatch group (xmpTPg:PlateNames, xmpG:Colorants), and a JPEG thumbnail (xmp:Thumbnails, Base64
with &#xA; line breaks). The thumbnail is rendered from the page itself with Ghostscript.

    python3 scripts/make-sample-ai.py      (needs gs)
"""
import base64
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "..", "examples", "Poster.ai")

WIDTH, HEIGHT = 420, 595

CONTENT = b"""q
0.02 0.10 0.40 0.00 k
0 0 420 595 re f
1 0 0 0 k
30 330 360 230 re f
0.00 0.55 0.95 0.00 k
30 60 170 240 re f
0.85 0.86 0.09 0.00 k
220 60 170 240 re f
0.0 0.0 0.0 1.0 k
BT /F2 46 Tf 52 470 Td (Vistrel Pro) Tj ET
BT /F1 18 Tf 54 430 Td (Print documents, previewed.) Tj ET
1 1 1 rg
BT /F2 22 Tf 48 170 Td (Fonts) Tj ET
BT /F2 22 Tf 238 170 Td (Swatches) Tj ET
Q
"""

FONTS = [
    ("Helvetica", "Helvetica", "Regular", "Type 1", "Helvetica.pfb"),
    ("Helvetica-Bold", "Helvetica", "Bold", "Type 1", "Helvetica-Bold.pfb"),
    ("MyriadPro-Regular", "Myriad Pro", "Regular", "Open Type", "MyriadPro-Regular.otf"),
]

LINKS = [
    "/Users/studio/Jobs/Spring Campaign/Links/hero-photo.psd",
    "/Users/studio/Jobs/Spring Campaign/Links/logo R&amp;D.eps",
]

SWATCHES = [
    ("Ocean Blue", "CMYK", "PROCESS", [("cyan", "100.000000"), ("magenta", "55.000000"), ("yellow", "0.000000"), ("black", "5.000000")]),
    ("Sunrise", "CMYK", "PROCESS", [("cyan", "2.000000"), ("magenta", "10.000000"), ("yellow", "40.000000"), ("black", "0.000000")]),
    ("PANTONE 7549 C", "CMYK", "SPOT", [("cyan", "0.000000"), ("magenta", "22.000000"), ("yellow", "100.000000"), ("black", "0.000000")]),
    ("Web Red", "RGB", "PROCESS", [("red", "228"), ("green", "32"), ("blue", "40")]),
    ("Paper Grey", "GRAY", "PROCESS", [("gray", "38")]),
    ("Lab Green", "LAB", "SPOT", [("L", "62.000000"), ("A", "-48"), ("B", "35")]),
]

PLATES = ["Cyan", "Magenta", "Yellow", "Black", "PANTONE 7549 C"]


def xmp(thumbnail_base64):
    fonts = "".join(
        f"""
               <rdf:li rdf:parseType="Resource">
                  <stFnt:fontName>{name}</stFnt:fontName>
                  <stFnt:fontFamily>{family}</stFnt:fontFamily>
                  <stFnt:fontFace>{face}</stFnt:fontFace>
                  <stFnt:fontType>{kind}</stFnt:fontType>
                  <stFnt:versionString>Version 1.0</stFnt:versionString>
                  <stFnt:composite>False</stFnt:composite>
                  <stFnt:fontFileName>{file}</stFnt:fontFileName>
               </rdf:li>"""
        for name, family, face, kind, file in FONTS)
    links = "".join(
        f"""
               <rdf:li rdf:parseType="Resource">
                  <stMfs:linkForm>ReferenceStream</stMfs:linkForm>
                  <stMfs:reference rdf:parseType="Resource">
                     <stRef:filePath>{path}</stRef:filePath>
                  </stMfs:reference>
               </rdf:li>"""
        for path in LINKS)
    plates = "".join(f"\n               <rdf:li>{plate}</rdf:li>" for plate in PLATES)
    swatches = "".join(
        f"""
                           <rdf:li rdf:parseType="Resource">
                              <xmpG:swatchName>{name}</xmpG:swatchName>
                              <xmpG:mode>{mode}</xmpG:mode>
                              <xmpG:type>{kind}</xmpG:type>"""
        + "".join(f"\n                              <xmpG:{key}>{value}</xmpG:{key}>" for key, value in values)
        + "\n                           </rdf:li>"
        for name, mode, kind, values in SWATCHES)
    lines = [thumbnail_base64[i:i + 76] for i in range(0, len(thumbnail_base64), 76)]
    thumbnail = "&#xA;".join(lines)
    return f"""<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Vistrel sample writer">
   <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
      <rdf:Description rdf:about=""
            xmlns:dc="http://purl.org/dc/elements/1.1/"
            xmlns:xmp="http://ns.adobe.com/xap/1.0/"
            xmlns:xmpGImg="http://ns.adobe.com/xap/1.0/g/img/"
            xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/"
            xmlns:stRef="http://ns.adobe.com/xap/1.0/sType/ResourceRef#"
            xmlns:stMfs="http://ns.adobe.com/xap/1.0/sType/ManifestItem#"
            xmlns:xmpTPg="http://ns.adobe.com/xap/1.0/t/pg/"
            xmlns:stDim="http://ns.adobe.com/xap/1.0/sType/Dimensions#"
            xmlns:stFnt="http://ns.adobe.com/xap/1.0/sType/Font#"
            xmlns:xmpG="http://ns.adobe.com/xap/1.0/g/">
         <dc:format>application/pdf</dc:format>
         <dc:title>
            <rdf:Alt>
               <rdf:li xml:lang="x-default">Poster</rdf:li>
            </rdf:Alt>
         </dc:title>
         <xmp:CreatorTool>Vistrel sample writer 1.0</xmp:CreatorTool>
         <xmp:Thumbnails>
            <rdf:Alt>
               <rdf:li rdf:parseType="Resource">
                  <xmpGImg:width>256</xmpGImg:width>
                  <xmpGImg:height>256</xmpGImg:height>
                  <xmpGImg:format>JPEG</xmpGImg:format>
                  <xmpGImg:image>{thumbnail}</xmpGImg:image>
               </rdf:li>
            </rdf:Alt>
         </xmp:Thumbnails>
         <xmpMM:Manifest>
            <rdf:Seq>{links}
            </rdf:Seq>
         </xmpMM:Manifest>
         <xmpTPg:NPages>1</xmpTPg:NPages>
         <xmpTPg:MaxPageSize rdf:parseType="Resource">
            <stDim:w>{WIDTH}</stDim:w>
            <stDim:h>{HEIGHT}</stDim:h>
            <stDim:unit>Points</stDim:unit>
         </xmpTPg:MaxPageSize>
         <xmpTPg:Fonts>
            <rdf:Bag>{fonts}
            </rdf:Bag>
         </xmpTPg:Fonts>
         <xmpTPg:PlateNames>
            <rdf:Seq>{plates}
            </rdf:Seq>
         </xmpTPg:PlateNames>
         <xmpTPg:SwatchGroups>
            <rdf:Seq>
               <rdf:li rdf:parseType="Resource">
                  <xmpG:groupName>Default Swatch Group</xmpG:groupName>
                  <xmpG:groupType>0</xmpG:groupType>
                  <xmpG:Colorants>
                     <rdf:Seq>{swatches}
                     </rdf:Seq>
                  </xmpG:Colorants>
               </rdf:li>
            </rdf:Seq>
         </xmpTPg:SwatchGroups>
      </rdf:Description>
   </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>""".encode("utf-8")


def pdf(metadata):
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>",
        b"<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(metadata) + metadata + b"\nendstream",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 5 0 R /Resources << /Font << /F1 6 0 R /F2 7 0 R >> >> >>" % (WIDTH, HEIGHT),
        b"<< /Length %d >>\nstream\n" % len(CONTENT) + CONTENT + b"endstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
        b"<< /Producer (Vistrel sample writer) /Creator (Adobe Illustrator compatible sample) >>",
    ]
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, len(objects), xref)
    return bytes(out)


def main():
    with tempfile.TemporaryDirectory() as scratch:
        draft = os.path.join(scratch, "draft.pdf")
        with open(draft, "wb") as out:
            out.write(pdf(xmp("")))
        jpeg = os.path.join(scratch, "thumb.jpg")
        # 256 points tall at 72 dpi is about 31 dpi for a 595-point page.
        subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg", "-dJPEGQ=85",
                        "-r31", "-o", jpeg, draft], check=True)
        with open(jpeg, "rb") as source:
            thumbnail = base64.b64encode(source.read()).decode("ascii")
    with open(OUTPUT, "wb") as out:
        out.write(pdf(xmp(thumbnail)))
    print(OUTPUT)
    return 0


if __name__ == "__main__":
    sys.exit(main())
