// The plug-in model: UUIDs and the bookkeeping of live plug-in instances per factory.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vs {

struct CFUUIDBytes {
    std::uint8_t byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7, byte8, byte9, byte10, byte11, byte12,
        byte13, byte14, byte15;
};

class UUID {
public:
    static std::optional<UUID> fromString(std::string const& text); // "4296C18D-24E6-46ED-915F-28F762571405"
    static UUID fromBytes(CFUUIDBytes const& bytes);
    static UUID fromBytes(std::array<std::uint8_t, 16> const& bytes);

    std::array<std::uint8_t, 16> const& bytes() const { return m_bytes; }
    CFUUIDBytes uuidBytes() const;
    std::string string() const; // upper-case, dashed
    bool operator==(UUID const&) const = default;

private:
    std::array<std::uint8_t, 16> m_bytes {};
};

// A reference-counted UUID object, as the plug-in model passes them around.
using CFUUIDRef = std::shared_ptr<UUID const>;
CFUUIDRef CFUUIDCreateFromString(std::string const& text);
CFUUIDRef CFUUIDCreateFromUUIDBytes(CFUUIDBytes const& bytes);
// One shared object per distinct value, kept for the life of the process.
CFUUIDRef CFUUIDGetConstantUUIDWithBytes(std::array<std::uint8_t, 16> const& bytes);
bool CFEqual(CFUUIDRef const& first, CFUUIDRef const& second);

// Live instances per factory: a bundle stays loaded while any instance of it lives.
void CFPlugInAddInstanceForFactory(CFUUIDRef const& factoryID);
void CFPlugInRemoveInstanceForFactory(CFUUIDRef const& factoryID);
int CFPlugInInstanceCountForFactory(UUID const& factoryID);

}
