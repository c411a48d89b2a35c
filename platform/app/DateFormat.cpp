/*
 * Holds one date format for the whole process behind a mutex. Each function locks for its full
 * access and readers receive a copy, never a reference into the shared string.
 */
#include "platform/app/DateFormat.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

struct SharedFormat
{
    QMutex mutex;
    QString format = QString::fromUtf16(DefaultShortDateFormat);
};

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
    // Test and replacement share one lock, so a format set by another thread cannot slip in
    // between and be overwritten.
    if (shared.format.trimmed().isEmpty())
        shared.format = QString::fromUtf16(DefaultShortDateFormat);
    return shared.format;
}
