#include "appserver/ClientAddress.h"

#include <algorithm>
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

} // namespace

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
