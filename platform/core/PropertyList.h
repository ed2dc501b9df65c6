// Property lists, XML and binary, read and written through libplist.
#pragma once

#include "platform/core/Value.h"

#include <optional>
#include <string>

namespace vs {

// The property list held in bytes (XML, binary or JSON form); nothing when the bytes are not one.
std::optional<Value> propertyListFromBytes(std::string const& bytes);
// The property list in a file; nothing when the file is missing, unreadable or not a property list.
std::optional<Value> propertyListFromFile(std::string const& path);

enum class PropertyListFormat { Xml, Binary };
std::optional<std::string> propertyListBytes(Value const& value, PropertyListFormat format);

}
