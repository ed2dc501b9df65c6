// Resource-fork parsing and AppleSingle/AppleDouble entry lookup, whatever the bytes.
#include "platform/core/ResourceFork.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<char const*>(data), size);
    if (auto fork = vs::resourceForkOfAppleDouble(bytes))
        bytes = *fork;
    auto parsed = vs::ResourceFork::parse(std::move(bytes));
    if (parsed.ok()) {
        for (auto const& reference : parsed.value().references())
            (void)parsed.value().resource(reference.type, reference.id);
    }
    return 0;
}
