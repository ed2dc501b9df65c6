// The swatch list over any metadata text, as an Illustrator document and as another type.
#include "Vistrel.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static std::string const illustrator = "com.adobe.illustrator.ai-image";
    static std::string const inDesign = "com.adobe.indesign.indd-document";
    vs::Scanner scanner(std::string(reinterpret_cast<char const*>(data), size));
    (void)ParseColorsFromAuxilaryScanner(&scanner, &illustrator);
    (void)ParseColorsFromAuxilaryScanner(&scanner, &inDesign);
    return 0;
}
