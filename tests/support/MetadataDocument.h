// A small EPS whose XMP packet names what a test chooses: the creator tool, fonts, swatches and links.
#pragma once

#include <string>
#include <vector>

namespace test {

struct MetadataDocument {
    std::string creatorTool;
    std::vector<std::string> fonts;
    std::vector<std::string> swatches; // process RGB swatches, in one group
    std::vector<std::string> links; // file paths as recorded

    // The text goes into the packet as it stands: a test escapes what XML would not take.
    std::string eps() const
    {
        auto item = [](std::string const& fields) { return "<rdf:li rdf:parseType=\"Resource\">" + fields + "</rdf:li>"; };
        std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\">";
        if (!creatorTool.empty())
            packet += "<xmp:CreatorTool>" + creatorTool + "</xmp:CreatorTool>";
        packet += "<xmpTPg:Fonts><rdf:Bag>";
        for (auto const& font : fonts)
            packet += item("<stFnt:fontName>" + font + "</stFnt:fontName><stFnt:fontFamily>" + font
                + "</stFnt:fontFamily><stFnt:fontType>Open Type</stFnt:fontType>");
        packet += "</rdf:Bag></xmpTPg:Fonts><xmpTPg:SwatchGroups><rdf:Seq>";
        std::string colorants;
        for (auto const& swatch : swatches)
            colorants += item("<xmpG:swatchName>" + swatch
                + "</xmpG:swatchName><xmpG:mode>RGB</xmpG:mode><xmpG:type>PROCESS</xmpG:type>"
                  "<xmpG:red>255</xmpG:red><xmpG:green>0</xmpG:green><xmpG:blue>0</xmpG:blue>");
        packet += item("<xmpG:groupName>Default Swatch Group</xmpG:groupName><xmpG:groupType>0</xmpG:groupType>"
                       "<xmpG:Colorants><rdf:Seq>"
            + colorants + "</rdf:Seq></xmpG:Colorants>");
        packet += "</rdf:Seq></xmpTPg:SwatchGroups><xmpMM:Manifest><rdf:Seq>";
        for (auto const& link : links)
            packet += item("<stMfs:linkForm>ReferenceStream</stMfs:linkForm><stMfs:reference rdf:parseType=\"Resource\">"
                           "<stRef:filePath>"
                + link + "</stRef:filePath></stMfs:reference>");
        packet += "</rdf:Seq></xmpMM:Manifest></rdf:Description></rdf:RDF></x:xmpmeta>";
        return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EndComments\n"
               "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            + packet + "\n<?xpacket end=\"w\"?>\n%%EOF\n";
    }
};

}
