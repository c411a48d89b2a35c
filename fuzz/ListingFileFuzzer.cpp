// The reader of saved listings: any bytes are read or refused with an Exception, never read
// past their end; what is read writes back and reads again the same.
#include "platform/app/Exception.h"
#include "platform/report/ListingFile.h"

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Pictures go through PNG, which need not keep every pixel format bit for bit: compare their
// sizes and everything else exactly.
TPreparedReport withoutPixels(TPreparedReport report, QList<QSize> &sizes)
{
    for (TPreparedPage &page : report.pages)
        for (TPrimitive &primitive : page.primitives) {
            sizes.append(primitive.image.size());
            primitive.image = QImage();
        }
    return report;
}

void checkRoundTrip(const TPreparedReport &report)
{
    const TPreparedReport again = ListingFile::read(ListingFile::write(report), "fuzz");
    QList<QSize> before, after;
    require(withoutPixels(report, before) == withoutPixels(again, after));
    require(before == after);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        checkRoundTrip(ListingFile::read(bytes, "fuzz"));
    } catch (const Exception &) {
    }
    // The header's checksum stops almost every input: the body's parser gets them directly.
    try {
        checkRoundTrip(ListingFile::readBody(bytes, "fuzz"));
    } catch (const Exception &) {
    }
    return 0;
}
