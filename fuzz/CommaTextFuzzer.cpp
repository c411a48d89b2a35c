// The one reader of comma text, which the server (method arguments) and the client share.
#include "platform/automation/CommaText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::vector<std::string> items = automation::readCommaText(text);
    require(items.size() <= size + 1);
    // What the server writes, it reads back unchanged, whatever the items hold.
    require(automation::readCommaText(automation::formatCommaText(items)) == items);
    return 0;
}
