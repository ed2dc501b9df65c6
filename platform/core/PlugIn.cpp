// UUIDs and instance bookkeeping.
#include "platform/core/PlugIn.h"

#include <cctype>
#include <map>
#include <mutex>

namespace vs {

namespace {

int hexValue(char character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    character = char(std::toupper(static_cast<unsigned char>(character)));
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

std::mutex s_mutex;

std::map<std::array<std::uint8_t, 16>, int>& instanceCounts()
{
    static std::map<std::array<std::uint8_t, 16>, int> counts;
    return counts;
}

}

std::optional<UUID> UUID::fromString(std::string const& text)
{
    UUID uuid;
    std::size_t index = 0;
    int nibbles = 0;
    for (char character : text) {
        if (character == '-') {
            if (nibbles % 2 != 0)
                return std::nullopt;
            continue;
        }
        int value = hexValue(character);
        if (value < 0 || index >= 16)
            return std::nullopt;
        uuid.m_bytes[index] = std::uint8_t((uuid.m_bytes[index] << 4) | value);
        if (++nibbles % 2 == 0)
            ++index;
    }
    if (index != 16)
        return std::nullopt;
    return uuid;
}

UUID UUID::fromBytes(std::array<std::uint8_t, 16> const& bytes)
{
    UUID uuid;
    uuid.m_bytes = bytes;
    return uuid;
}

UUID UUID::fromBytes(CFUUIDBytes const& bytes)
{
    return fromBytes(std::array<std::uint8_t, 16> { bytes.byte0, bytes.byte1, bytes.byte2, bytes.byte3, bytes.byte4,
        bytes.byte5, bytes.byte6, bytes.byte7, bytes.byte8, bytes.byte9, bytes.byte10, bytes.byte11, bytes.byte12,
        bytes.byte13, bytes.byte14, bytes.byte15 });
}

CFUUIDBytes UUID::uuidBytes() const
{
    auto const& b = m_bytes;
    return CFUUIDBytes { b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15] };
}

std::string UUID::string() const
{
    static char const digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t index = 0; index < 16; ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text += '-';
        text += digits[m_bytes[index] >> 4];
        text += digits[m_bytes[index] & 0xF];
    }
    return text;
}

CFUUIDRef CFUUIDCreateFromString(std::string const& text)
{
    auto uuid = UUID::fromString(text);
    if (!uuid)
        return nullptr;
    return std::make_shared<UUID const>(*uuid);
}

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFUUIDBytes const& bytes)
{
    return std::make_shared<UUID const>(UUID::fromBytes(bytes));
}

CFUUIDRef CFUUIDGetConstantUUIDWithBytes(std::array<std::uint8_t, 16> const& bytes)
{
    static std::map<std::array<std::uint8_t, 16>, CFUUIDRef> constants;
    std::lock_guard lock(s_mutex);
    auto& entry = constants[bytes];
    if (!entry)
        entry = std::make_shared<UUID const>(UUID::fromBytes(bytes));
    return entry;
}

bool CFEqual(CFUUIDRef const& first, CFUUIDRef const& second)
{
    if (!first || !second)
        return first == second;
    return *first == *second;
}

void CFPlugInAddInstanceForFactory(CFUUIDRef const& factoryID)
{
    if (!factoryID)
        return;
    std::lock_guard lock(s_mutex);
    ++instanceCounts()[factoryID->bytes()];
}

void CFPlugInRemoveInstanceForFactory(CFUUIDRef const& factoryID)
{
    if (!factoryID)
        return;
    std::lock_guard lock(s_mutex);
    auto& counts = instanceCounts();
    auto found = counts.find(factoryID->bytes());
    if (found != counts.end() && --found->second <= 0)
        counts.erase(found);
}

int CFPlugInInstanceCountForFactory(UUID const& factoryID)
{
    std::lock_guard lock(s_mutex);
    auto& counts = instanceCounts();
    auto found = counts.find(factoryID.bytes());
    return found == counts.end() ? 0 : found->second;
}

}
