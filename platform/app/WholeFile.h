#pragma once

#include "TarvelPlatformExport.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Every file the suite writes for the user (exports, saved listings, screenshots) goes through
// here, so that a full disk or a failed device never leaves a short file or destroys an older
// one: the bytes go to a temporary file beside the target, which is flushed, synced, checked
// for its size and closed, and only then renamed over the target; the folder is synced last.
namespace WholeFile {

// Writes bytes to path whole or not at all. what names the file in the messages ("el archivo
// PDF"). A symbolic link is followed to its target, whose mode the new file keeps (a new file
// gets 0666 less the umask); a target that is not a regular file is refused. Raises Exception
// with the cause in Spanish, and then the target is as it was and no temporary file is left.
TARVEL_PLATFORM_EXPORT void Write(const QString &path, const QByteArray &bytes,
                                  const QString &what);

// The steps whose failure the tests inject.
enum class Step { Open, Write, Flush, Sync, Close, Rename, FolderSync };

// Test seam: while set, called before each step; a non-zero errno makes that step fail as if
// the system had answered it. Empty restores the plain system.
using FaultInjector = std::function<int(Step)>;
TARVEL_PLATFORM_EXPORT void SetFaultInjector(FaultInjector injector);

// The Spanish sentence for a failed write of "what path", for errno error.
TARVEL_PLATFORM_EXPORT QString Cause(int error, const QString &what, const QString &path);

} // namespace WholeFile
