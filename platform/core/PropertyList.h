// Property lists, XML and binary ("bplist00"). Reading is our own code (PropertyList.cpp) and needs no
// library; writing and editing go through libplist (PropertyListWriter.cpp).
#pragma once

#include "platform/core/Result.h"
#include "platform/core/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vs {

// Bounds on what one reading builds. A binary list's shared references let a few bytes stand for a
// huge tree, so a shared value counts at each of its references.
struct PropertyListLimits {
    std::uint64_t values; // values built, dictionary keys included
    std::uint64_t textBytes; // bytes of the strings, keys and data built
    int depth; // containers inside the root (the root's own values are at depth 1)
};

// Why readPropertyList stopped: the bytes are no property list, or reading them reached a limit.
extern char const* const propertyListMalformed;
extern char const* const propertyListTooManyValues;
extern char const* const propertyListTooMuchText;
extern char const* const propertyListTooDeep;

// The property list held in bytes, XML or binary (JSON is not read, as libplist 2.2 did not read it
// either), built within limits. A binary list whose table holds more objects than limits.values is
// refused before any is read.
Result<Value> readPropertyList(std::string const& bytes, PropertyListLimits const& limits);
// The same, within limits that leave room for any list a writer makes of that many bytes: nothing when
// the bytes are not one, nor when it nests deeper than 64 levels.
std::optional<Value> propertyListFromBytes(std::string const& bytes);
// The property list in a file; nothing when the file is missing, unreadable or not a property list.
std::optional<Value> propertyListFromFile(std::string const& path);

enum class PropertyListFormat { Xml, Binary };
std::optional<std::string> propertyListBytes(Value const& value, PropertyListFormat format);

// The form the bytes are written in: binary when they start with the binary marker, else XML.
PropertyListFormat propertyListFormatOfBytes(std::string const& bytes);

// The property list in bytes, whose root must be a dictionary, with the root entries named in changes
// set to their values, or removed where the change is a null value. Every other entry keeps its place,
// type and value exactly (dates, large integers and nested containers included, which a round trip
// through Value would not keep), and the result keeps the form of the bytes. Nothing when the bytes
// are not a property list whose root is a dictionary.
std::optional<std::string> propertyListBytesByChangingEntries(std::string const& bytes, Dictionary const& changes);

}
