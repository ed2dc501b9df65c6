// Bytes read from a file, and the result of a decoder: a value, or why the input was refused and where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <variant>

namespace vs {

using Bytes = std::span<std::uint8_t const>;

struct DecodeError {
    std::size_t offset { 0 };
    char const* message { "" }; // "format: what", a string literal
};

template<typename T>
class Result {
public:
    Result(T value) : m_value(std::move(value)) { }
    Result(DecodeError error) : m_value(error) { }
    bool ok() const { return std::holds_alternative<T>(m_value); }
    T& value() { return std::get<T>(m_value); }
    T const& value() const { return std::get<T>(m_value); }
    DecodeError const& error() const { return std::get<DecodeError>(m_value); }

private:
    std::variant<T, DecodeError> m_value;
};

}
