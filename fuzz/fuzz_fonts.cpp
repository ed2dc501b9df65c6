// The font list over any metadata text.
#include "Vistrel.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    vs::Scanner scanner(std::string(reinterpret_cast<char const*>(data), size));
    (void)ParseFontsFromAuxilaryScanner(&scanner);
    return 0;
}
