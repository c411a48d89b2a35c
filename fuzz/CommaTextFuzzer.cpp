// Both readers of comma text: the server's (method arguments) and the client's string list.
#include "appserver/CommaText.h"
#include "platform/app/CommaText.h"

#include <QString>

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
    using namespace tarvel::appserver;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // What the server writes, it reads back unchanged, whatever the items hold.
    const std::vector<std::string> items = parseCommaText(text);
    require(parseCommaText(formatCommaText(items)) == items);

    // The client reads UTF-16: every code unit the input can give, lone surrogates included.
    const QString wide =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
    const QStringList list = ReadCommaText(wide);
    require(list.size() <= wide.size() + 1);
    ReadCommaText(QString::fromUtf8(text.data(), qsizetype(size)));
    return 0;
}
