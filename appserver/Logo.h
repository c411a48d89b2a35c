#pragma once

#include "TarvelAppServiceExport.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvel::appserver {

// The report logo of a demo company (a PNG from appserver/logos/, named by the company's
// initials, embedded at build time); empty for initials without a picture.
TARVEL_APPSERVICE_EXPORT std::vector<std::uint8_t> demoLogoPng(std::string_view initials);

} // namespace tarvel::appserver
