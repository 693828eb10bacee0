/*
 * Converts between "address/prefix" text and addresses. Parsing returns the raw address bytes in
 * network order once the prefix is checked against the family's range; formatting renders a socket
 * address as text and counts the set bits of its netmask as the prefix.
 */
#include "utils/cidr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <bit>
#include <charconv>

namespace utils {

namespace {

int prefixLength(const std::uint8_t* mask, std::size_t len) {
    int bits = 0;
    for (std::size_t i = 0; i < len; ++i) bits += std::popcount(mask[i]);
    return bits;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ParseCIDR(const std::string& text) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string host = text.substr(0, slash);
    const char* first = text.data() + slash + 1;
    const char* last = text.data() + text.size();
    int prefix = -1;
    auto [end, ec] = std::from_chars(first, last, prefix);
    if (first == last || ec != std::errc{} || end != last || prefix < 0) return std::nullopt;

    // Sixteen bytes hold either family; an IPv4 parse fills only the first four, which the resize
    // keeps.
    std::vector<std::uint8_t> bytes(16);
    if (inet_pton(AF_INET, host.c_str(), bytes.data()) == 1) {
        if (prefix > 32) return std::nullopt;
        bytes.resize(4);
        return bytes;
    }
    if (inet_pton(AF_INET6, host.c_str(), bytes.data()) == 1 && prefix <= 128) return bytes;
    return std::nullopt;
}

std::string FormatCIDR(const sockaddr* addr, const sockaddr* netmask) {
    char text[INET6_ADDRSTRLEN] = {};
    // Stays -1 without a netmask, so only the bare address is returned.
    int prefix = -1;
    if (addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text,
                  sizeof text);
        if (netmask != nullptr) {
            const auto& m = reinterpret_cast<const sockaddr_in*>(netmask)->sin_addr;
            prefix = prefixLength(reinterpret_cast<const std::uint8_t*>(&m), sizeof m);
        }
    } else if (addr->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text,
                  sizeof text);
        if (netmask != nullptr) {
            const auto& m = reinterpret_cast<const sockaddr_in6*>(netmask)->sin6_addr;
            prefix = prefixLength(reinterpret_cast<const std::uint8_t*>(&m), sizeof m);
        }
    } else {
        return {};
    }
    std::string out = text;
    if (prefix >= 0) out += "/" + std::to_string(prefix);
    return out;
}

}  // namespace utils
