// The first bytes of any file: the document type sniffer, the PDF header search, the DOS EPS header
// and the PostScript part it points at.
#include "platform/core/DocumentTypes.h"
#include "platform/graphics/Ghostscript.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<char const*>(data), size);
    (void)vs::documentTypeForContents(bytes);
    (void)vs::pdfHeaderOffset(bytes);
    (void)vs::startsWithPostScript(bytes);
    if (auto header = vs::readDOSEPSHeader(bytes)) {
        (void)header->tiffOffset;
        (void)vs::postScriptPartOfDOSEPS(bytes, bytes.size());
    }
    return 0;
}
