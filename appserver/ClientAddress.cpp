#include "appserver/ClientAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace tarvel::appserver {

namespace {

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string unmapped(const std::string &address)
{
    const std::string mapped = "::ffff:";
    if (address.size() > mapped.size() && address.compare(0, mapped.size(), mapped) == 0 &&
        address.find('.') != std::string::npos)
        return address.substr(mapped.size());
    return address;
}

// Digits, hex letters, ':' and '.' only: what a numeric IPv4 or IPv6 address is made of.
bool looksNumeric(const std::string &address)
{
    constexpr std::size_t kLongestAddress = 45;
    return !address.empty() && address.size() <= kLongestAddress &&
           std::all_of(address.begin(), address.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
           });
}

// "2001:db8:1:2:aa:bb:cc:dd" → "2001:db8:1:2::/64"; the text itself when it is no IPv6 address.
std::string ipv6Network(const std::string &address)
{
    const std::string bare = address.substr(0, address.find('%')); // without a zone
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET6, bare.c_str(), bytes.data()) != 1)
        return address;
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (!inet_ntop(AF_INET6, bytes.data(), text.data(), text.size()))
        return address;
    return std::string(text.data()) + "/64";
}

} // namespace

std::string connectionGroup(const std::string &peer, const std::vector<std::string> &trustedProxies)
{
    const std::string own = unmapped(peer);
    if (std::find(trustedProxies.begin(), trustedProxies.end(), own) != trustedProxies.end())
        return {};
    return own.find(':') == std::string::npos ? own : ipv6Network(own);
}

std::vector<std::string> addressList(const std::string &text)
{
    std::vector<std::string> addresses;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        if (std::string entry = trimmed(text.substr(start, end - start)); !entry.empty())
            addresses.push_back(unmapped(entry));
        start = end + 1;
    }
    return addresses;
}

std::string clientAddress(const std::string &peer, const std::string &lastForwardedFor,
                          const std::vector<std::string> &trustedProxies)
{
    const std::string own = unmapped(peer);
    if (std::find(trustedProxies.begin(), trustedProxies.end(), own) == trustedProxies.end())
        return own;
    const std::vector<std::string> forwarded = addressList(lastForwardedFor);
    if (forwarded.empty() || !looksNumeric(forwarded.back()))
        return own;
    return forwarded.back();
}

} // namespace tarvel::appserver
