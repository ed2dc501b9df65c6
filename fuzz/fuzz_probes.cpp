// The single-property probes and the creator version over any text.
#include "NSData-Base64Extensions.h"
#include "Vistrel.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    vs::Scanner scanner(std::string(reinterpret_cast<char const*>(data), size));
    (void)CreatorToolFromAuxilaryScanner(&scanner);
    (void)PDFCompatibleFromAuxiliaryScanner(&scanner);
    (void)CreatorVersionFromScanner(&scanner);
    if (auto base64 = PreviewImageStringFromAuxilaryScanner(&scanner))
        (void)dataWithBase64String(&*base64);
    return 0;
}
