#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/HttpFront.h"

#include <string>

namespace tarvel::appserver {

// Serves one accepted client connection until it ends: waits for each request (idle timeout),
// reads it whole under its deadlines, hands it to a worker and writes the answer. Reading
// happens on the I/O threads, so a slow or idle client holds no worker. A `crowded` connection
// (its address past its cap) is answered 503 and closed. Calls front.connectionClosed at its end.
TARVEL_APPSERVICE_EXPORT void startConnection(HttpServer::Impl &front, tcp::socket socket,
                                              std::string group, bool crowded);

} // namespace tarvel::appserver
