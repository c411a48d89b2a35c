// The launch-filter parser over any text the host can pass.
#include "entry/LaunchFilter.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

// The two host globals the parser reads and writes; the rest of the host is not needed here.
QString gStParHpv;
QStringList gSlParams;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool startsWithAnd(const QString &text)
{
    auto is = [&](qsizetype at, char16_t capital) {
        const char16_t c = text.size() > at ? text[at].unicode() : u'\0';
        return c == capital || c == capital + (u'a' - u'A');
    };
    return is(0, u'A') && is(1, u'N') && is(2, u'D');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    gStParHpv = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
    // As the load does: a blank filter is never parsed.
    if (TrimControl(gStParHpv).isEmpty())
        return 0;
    ParseLaunchFilter();
    // The condition entries are taken out of the list; what stays is trimmed.
    require(gStParHpv.isEmpty() || startsWithAnd(gStParHpv));
    for (const QString &entry : gSlParams)
        require(entry == TrimControl(entry) && !startsWithAnd(entry));
    return 0;
}
