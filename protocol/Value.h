#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tarvel::protocol {

struct Bytes
{
    std::vector<std::uint8_t> data;
    bool operator==(const Bytes &) const = default;
};

// One column value as the back ends hand it over and as the rows of a records answer carry it.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;

inline bool isNull(const Value &value)
{
    return std::holds_alternative<std::monostate>(value);
}

} // namespace tarvel::protocol
