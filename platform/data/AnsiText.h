#pragma once

#include "TarvelPlatformExport.h"

#include <QByteArray>
#include <QString>

// The single-byte ANSI code page of the string fields, Windows-1252, through glibc's iconv.
namespace AnsiText {

// Encodes to Windows-1252; a character outside the code page becomes '?'.
TARVEL_PLATFORM_EXPORT QByteArray fromUnicode(const QString &text);

// Encodes to Windows-1252 for a file that must hold the text as it is: raises Exception naming
// the first character outside the code page.
TARVEL_PLATFORM_EXPORT QByteArray fromUnicodeExact(const QString &text);

// Decodes Windows-1252 bytes; the five unassigned bytes become '?'.
TARVEL_PLATFORM_EXPORT QString toUnicode(const QByteArray &bytes);

// The text as a single-byte field holds it: every character representable in the code page,
// cut to width bytes (width < 0: no limit) and, when pad is set, padded with blanks to width.
TARVEL_PLATFORM_EXPORT QString normalize(const QString &text, int width, bool pad);

} // namespace AnsiText
