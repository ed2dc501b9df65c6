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
// Dictionaries are written with their keys in order, data as null. An object's members that name
// files on this machine (isNameMember) are written as names, below.
void appendJSON(std::string& out, Value const& value);
void appendJSON(std::string& out, OrderedObject const& object);

// A file's name, written so that no two names give the same text: valid UTF-8 as it is, and each
// byte that is no part of valid UTF-8 as the escape of a lone low surrogate, "\udc80" to "\udcff"
// for the bytes 0x80 to 0xFF (as Python's surrogateescape reads names), which no text can give. When
// the name is not valid UTF-8, the member is followed by KEYBytes: its bytes in Base64.
void appendNameMember(std::string& out, std::string_view key, std::string_view name);
// "file" and "thumbnail": the members that are names of files.
bool isNameMember(std::string_view key);
// The bytes of a name as an object written by appendNameMember gives it: KEYBytes decoded when there
// is one, else the string at KEY; nothing when neither is there.
std::optional<std::string> nameMember(Dictionary const& object, std::string const& key);
std::string jsonFromValue(Value const& value);
std::string jsonFromObject(OrderedObject const& object);

// The value of a JSON text (objects become Dictionaries, integers without fraction or exponent
// integer numbers, other numbers doubles); nothing when the text is not one JSON value. Nesting is
// limited to 64 levels. A name's byte escaped as a lone surrogate ("\udcff") reads as U+FFFD; the
// name's bytes are in its KEYBytes member (nameMember).
std::optional<Value> valueFromJSON(std::string_view text);

}
