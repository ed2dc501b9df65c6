// PICT decoding, whatever the bytes: no crash, no read past the input, no unbounded allocation.
#include "platform/graphics/Pict.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    (void)vs::pict::decode(vs::Bytes(data, size));
    return 0;
}
