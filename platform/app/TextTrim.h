#pragma once

#include "TarvelPlatformExport.h"

#include <QString>

// Removes every character up to U+0020 (the blank and all control characters) at both ends,
// as the component library's Trim does. Unlike QString::trimmed it keeps Unicode spaces above
// U+0020.
TARVEL_PLATFORM_EXPORT QString TrimControl(const QString &text);

// The text without the blanks (U+0020 only) at its end, as fixed-length text is compared and
// shown.
TARVEL_PLATFORM_EXPORT QString WithoutTrailingBlanks(const QString &text);
