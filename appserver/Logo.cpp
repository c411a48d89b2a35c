/*
 * Finds a PNG image built into the program by its exact, case-sensitive initials and returns a
 * copy of its bytes, or an empty vector when no entry matches.
 */
#include "appserver/Logo.h"

#include <cstddef>

// Defined by the build from appserver/logos/*.png.
extern const unsigned char kLogoCNSR[], kLogoITIN[], kLogoFEEC[];
extern const std::size_t kLogoCNSRSize, kLogoITINSize, kLogoFEECSize;

namespace tarvel::appserver {

namespace {

struct EmbeddedLogo
{
    std::string_view initials;
    const unsigned char *bytes;
    // Refers to the extern size, so its value is read at lookup and not copied while the table is
    // initialized.
    const std::size_t &size;
};

const EmbeddedLogo kLogos[] = {
    {"CNSR", kLogoCNSR, kLogoCNSRSize},
    {"ITIN", kLogoITIN, kLogoITINSize},
    {"FEEC", kLogoFEEC, kLogoFEECSize},
};

} // namespace

std::vector<std::uint8_t> demoLogoPng(std::string_view initials)
{
    for (const EmbeddedLogo &logo : kLogos)
        if (logo.initials == initials)
            return {logo.bytes, logo.bytes + logo.size};
    return {};
}

} // namespace tarvel::appserver
