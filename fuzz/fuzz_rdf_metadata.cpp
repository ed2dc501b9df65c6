// The second reading of the metadata text: the XMP reader behind its limits, over any text, and the
// parsers that fall back on it when their element search finds nothing.
#include "Vistrel.h"
#include "VistrelMetadataRdf.h"

#include "platform/core/XmpReader.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static std::string const illustrator = "com.adobe.illustrator.ai-image";
    static std::string const inDesign = "com.adobe.indesign.indd-document";
    std::string text(reinterpret_cast<char const*>(data), size);
    (void)vs::readXmpPacket(text);
    // A metadata text as the window gives it: "<x:xmpmeta", the element's content, "</x:xmpmeta>".
    std::string metadataText = "<x:xmpmeta" + text + "</x:xmpmeta>";
    (void)RdfMetadataFromAuxilaryString(metadataText);
    vs::Scanner scanner(metadataText);
    (void)CreatorToolFromAuxilaryScanner(&scanner);
    (void)PDFCompatibleFromAuxiliaryScanner(&scanner);
    (void)PreviewImageStringFromAuxilaryScanner(&scanner);
    (void)ParseFontsFromAuxilaryScanner(&scanner);
    (void)ParseImagesFromAuxilaryScanner(&scanner);
    (void)ParseColorsFromAuxilaryScanner(&scanner, &illustrator);
    (void)ParseColorsFromAuxilaryScanner(&scanner, &inDesign);
    return 0;
}
