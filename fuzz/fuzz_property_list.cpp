// Property-list reading, XML and binary, whatever the bytes: nothing or a value, never a crash,
// and never unbounded work from shared references.
#include "platform/core/PropertyList.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    (void)vs::propertyListFromBytes(std::string(reinterpret_cast<char const*>(data), size));
    return 0;
}
