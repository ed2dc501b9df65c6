// Property lists written and edited through libplist: conversion from Value to plist_t trees.
#include "platform/core/PropertyList.h"

#include <plist/plist.h>

#include <memory>

namespace vs {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

plist_t nodeFromValue(Value const& value)
{
    if (value.isBool())
        return plist_new_bool(value.boolValue());
    if (auto const* number = value.number())
        return number->kind == NumberKind::Integer ? plist_new_uint(static_cast<std::uint64_t>(number->integer)) : plist_new_real(number->real);
    if (auto const* text = value.string())
        return plist_new_string(text->c_str());
    if (auto const* data = value.data())
        return plist_new_data(reinterpret_cast<char const*>(data->data()), data->size());
    if (auto const* array = value.array()) {
        plist_t node = plist_new_array();
        for (auto const& item : *array)
            plist_array_append_item(node, nodeFromValue(item));
        return node;
    }
    if (auto const* dictionary = value.dictionary()) {
        plist_t node = plist_new_dict();
        for (auto const& [key, item] : *dictionary)
            plist_dict_set_item(node, key.c_str(), nodeFromValue(item));
        return node;
    }
    return plist_new_string("");
}

}

std::optional<std::string> propertyListBytes(Value const& value, PropertyListFormat format)
{
    PlistPtr root(nodeFromValue(value));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (format == PropertyListFormat::Xml)
        plist_to_xml(root.get(), &bytes, &length);
    else
        plist_to_bin(root.get(), &bytes, &length);
    if (!bytes)
        return std::nullopt;
    std::string result(bytes, length);
    free(bytes);
    return result;
}

std::optional<std::string> propertyListBytesByChangingEntries(std::string const& bytes, Dictionary const& changes)
{
    if (bytes.empty() || bytes.size() > 0xFFFFFFFFu)
        return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
    PlistPtr root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    for (auto const& [key, value] : changes) {
        if (value.isNull()) {
            if (plist_dict_get_item(root.get(), key.c_str()))
                plist_dict_remove_item(root.get(), key.c_str());
        } else {
            plist_dict_set_item(root.get(), key.c_str(), nodeFromValue(value));
        }
    }
    char* out = nullptr;
    std::uint32_t length = 0;
    if (propertyListFormatOfBytes(bytes) == PropertyListFormat::Binary)
        plist_to_bin(root.get(), &out, &length);
    else
        plist_to_xml(root.get(), &out, &length);
    if (!out)
        return std::nullopt;
    std::string result(out, length);
    free(out);
    return result;
}

}
