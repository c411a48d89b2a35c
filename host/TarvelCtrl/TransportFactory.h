#pragma once

#include "TarvelCtrlExport.h"

#include <QString>

#include <memory>
#include <optional>

class TTransport;

// Which transport an address takes. "sqlite:PATH" is the embedded server, a library of its own
// (TarvelEmbedded) loaded the first time a connection wants it, so that a client of a remote
// server never maps the server's code nor its database libraries; "HOST:PORT" or an http(s)
// address is the HTTP transport.
class TARVEL_CTRL_EXPORT TTransportFactory
{
public:
    // The embedded server on a file, as TInProcessTransport::OpenFile.
    using EmbeddedOpener = std::unique_ptr<TTransport> (*)(
        const QString &path, const std::optional<QString> &createWithDemoPassword);

    // Raises Exception when the address is neither, or when the embedded server's library
    // cannot be loaded or cannot open the file.
    static std::unique_ptr<TTransport> Open(const QString &server,
                                            const std::optional<QString> &createWithDemoPassword);
    static bool IsEmbedded(const QString &server);

    // Loads the embedded server's library beside this one unless it is in already; raises
    // Exception, with a Spanish message naming the library, when it is missing or not the right
    // one.
    static void LoadEmbedded();
    static QString EmbeddedLibraryPath();
    // The embedded library gives its opener when loaded (or linked and registered).
    static void SetEmbeddedOpener(EmbeddedOpener opener);
};
