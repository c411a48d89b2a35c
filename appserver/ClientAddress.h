#pragma once

#include "TarvelAppServiceExport.h"

#include <string>
#include <vector>

namespace tarvel::appserver {

// The address a request counts against: the peer's own, or, when the peer is one of the
// trusted proxies, the address that proxy forwarded (the last entry of its X-Forwarded-For,
// the one it appended itself; earlier entries are whatever the client wrote). An entry that
// is no address leaves the peer's. IPv4 addresses mapped into IPv6 are given as IPv4.
TARVEL_APPSERVICE_EXPORT std::string clientAddress(const std::string &peer,
                                                   const std::string &lastForwardedFor,
                                                   const std::vector<std::string> &trustedProxies);

// What a connection counts against in the cap on connections per address: the peer's IPv4
// address, or its IPv6 address's /64 (one network's hosts pick their own last 64 bits); empty,
// counted nowhere, for a trusted proxy, which the cap would otherwise set against all its
// clients together.
TARVEL_APPSERVICE_EXPORT std::string
connectionGroup(const std::string &peer, const std::vector<std::string> &trustedProxies);

// "10.0.0.5,10.0.0.6" → the addresses, blanks dropped.
TARVEL_APPSERVICE_EXPORT std::vector<std::string> addressList(const std::string &text);

} // namespace tarvel::appserver
