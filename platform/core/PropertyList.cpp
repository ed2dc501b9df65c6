// Property lists through libplist: conversion between plist_t trees and Value.
#include "platform/core/PropertyList.h"

#include "platform/core/FileSystem.h"

#include <plist/plist.h>

#include <memory>

namespace vs {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

Value valueFromNode(plist_t node, int depth)
{
    // Nesting beyond this is no settings file anyone wrote; it would only exhaust the stack.
    if (!node || depth > 64)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return Value(flag != 0);
    }
    case PLIST_UINT: {
        // libplist 2.2 keeps every integer in this one unsigned node; negative ones wrap.
        std::uint64_t number = 0;
        plist_get_uint_val(node, &number);
        return Value(static_cast<std::int64_t>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return Value(number);
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        Value result(std::string(text ? text : ""));
        free(text);
        return result;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        Data data(bytes, bytes + length);
        free(bytes);
        return Value(std::move(data));
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return Value(double(seconds) + microseconds / 1e6);
    }
    case PLIST_ARRAY: {
        Array array;
        for (std::uint32_t index = 0; index < plist_array_get_size(node); ++index)
            array.push_back(valueFromNode(plist_array_get_item(node, index), depth + 1));
        return Value(std::move(array));
    }
    case PLIST_DICT: {
        Dictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        while (iterator) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            if (!key)
                break;
            dictionary[key] = valueFromNode(item, depth + 1);
            free(key);
        }
        free(iterator);
        return Value(std::move(dictionary));
    }
    default:
        return {};
    }
}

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

std::optional<Value> propertyListFromBytes(std::string const& bytes)
{
    if (bytes.empty() || bytes.size() > 0xFFFFFFFFu)
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    PlistPtr owner(root);
    if (!root)
        return std::nullopt;
    return valueFromNode(root, 0);
}

std::optional<Value> propertyListFromFile(std::string const& path)
{
    auto bytes = readWholeFile(path, 64u << 20);
    if (!bytes)
        return std::nullopt;
    return propertyListFromBytes(*bytes);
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

PropertyListFormat propertyListFormatOfBytes(std::string const& bytes)
{
    return bytes.compare(0, 8, "bplist00") == 0 ? PropertyListFormat::Binary : PropertyListFormat::Xml;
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
