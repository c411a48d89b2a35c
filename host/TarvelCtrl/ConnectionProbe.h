#pragma once

#include "TarvelCtrlExport.h"

#include <QString>

// A second look at an exchange with the application server that failed, to tell the clerk its
// cause: the HTTP library says only that the connection or the certificate check failed.
namespace ConnectionProbe {

enum class Failure {
    Connect,     // the connection never came up
    Cut,         // it broke once up: over http://, maybe a server that speaks TLS
    Certificate, // the server's certificate was refused
};

// What went wrong with the server at address (http(s)://HOST[:PORT]), in the words that follow
// "No se puede conectar con el servidor de aplicaciones ...: "; empty when the probe finds
// nothing more to say. caFile: the certificates trusted instead of the system's, as the
// client's. Waits a few seconds at most.
TARVEL_CTRL_EXPORT QString Cause(const QString &address, Failure failure, const QString &caFile);

} // namespace ConnectionProbe
