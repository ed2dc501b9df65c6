// JSON text from values and values from JSON text, for the facts a document's metadata gives.
#pragma once

#include "platform/core/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vs {

// An object whose members keep the order they were added in (a Dictionary sorts its keys).
using OrderedObject = std::vector<std::pair<std::string, Value>>;

// Strings are written as UTF-8 with quotes, backslashes and control characters escaped; a string
// that is not valid UTF-8 is written one character per byte. Integers are written as integers,
// floats in the shortest form that reads back to the same float; a non-finite number is null.
// Dictionaries are written with their keys in order, data as null.
void appendJSON(std::string& out, Value const& value);
void appendJSON(std::string& out, OrderedObject const& object);
std::string jsonFromValue(Value const& value);
std::string jsonFromObject(OrderedObject const& object);

// The value of a JSON text (objects become Dictionaries, integers without fraction or exponent
// integer numbers, other numbers doubles); nothing when the text is not one JSON value. Nesting is
// limited to 64 levels.
std::optional<Value> valueFromJSON(std::string_view text);

}
