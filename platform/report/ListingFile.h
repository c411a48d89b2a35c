#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/PreparedReport.h"

#include <QByteArray>
#include <QString>

// The engine's own file of a prepared listing: the pages as drawn, so that a saved listing
// shows and prints again without its data.
//
// Layout, little-endian: the magic "TRVLLST", a format byte, the body's length (8 bytes), the
// SHA-256 of the body, then the body: the report's name, a table of PNG images, the pages with
// their primitives (images by index) and their bands. Whatever is not a whole, undamaged file
// of this format, or is larger than the limits below, is refused with a message for the user,
// never read past its end.
namespace ListingFile {

inline constexpr qint64 kMaxFileBytes = 256ll * 1024 * 1024;
inline constexpr int kMaxPages = 100000;
inline constexpr int kMaxImageSide = 10000;
inline constexpr qint64 kMaxImagePixels = 64ll * 1024 * 1024; // all images together

TARVEL_PLATFORM_EXPORT QByteArray write(const TPreparedReport &report);
// name: what the messages call the listing (its file name).
TARVEL_PLATFORM_EXPORT TPreparedReport read(const QByteArray &data, const QString &name);
// The body alone, without the header's checks: the parser that fuzzing reaches directly.
TARVEL_PLATFORM_EXPORT TPreparedReport readBody(const QByteArray &body, const QString &name);

// Whole file or nothing, through a temporary file renamed at the end.
TARVEL_PLATFORM_EXPORT void save(const TPreparedReport &report, const QString &fileName);
TARVEL_PLATFORM_EXPORT TPreparedReport load(const QString &fileName);

} // namespace ListingFile
