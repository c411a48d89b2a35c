#include "platform/app/DateFormat.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

struct SharedFormat
{
    QMutex mutex;
    QString format = QString::fromUtf16(DefaultShortDateFormat);
};

QString orDefault(const QString &format)
{
    return format.trimmed().isEmpty() ? QString::fromUtf16(DefaultShortDateFormat) : format;
}

// Built on first use and never destroyed, so that nothing runs at library load or unload.
SharedFormat &sharedFormat()
{
    static auto *shared = new SharedFormat();
    return *shared;
}

} // namespace

QString ShortDateFormat()
{
    SharedFormat &shared = sharedFormat();
    const QMutexLocker lock(&shared.mutex);
    return shared.format;
}

QString ShortDateFormatInForce()
{
    return orDefault(ShortDateFormat());
}

void SetShortDateFormat(const QString &format)
{
    SharedFormat &shared = sharedFormat();
    const QMutexLocker lock(&shared.mutex);
    shared.format = format;
}

QString EnsureShortDateFormat()
{
    SharedFormat &shared = sharedFormat();
    const QMutexLocker lock(&shared.mutex);
    shared.format = orDefault(shared.format);
    return shared.format;
}
