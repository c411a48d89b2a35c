#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvel::appserver {

struct Rgb
{
    std::uint8_t r, g, b;
};

// A small square PNG in the given colour with up to four initials (A-Z, digits) in white:
// the demo companies' report logos.
std::vector<std::uint8_t> makeLogoPng(std::string_view initials, Rgb background, int size = 64);

} // namespace tarvel::appserver
