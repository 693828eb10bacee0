/*
 * Derives the IPv4 form and text of a UdpAddr, checks decimal port text, and resolves "host:port"
 * strings into a UdpAddr. ResolveUDPAddr splits at the last colon, strips IPv6 brackets and checks
 * the port with ParsePort before any lookup. It then copies the chosen getaddrinfo answer's bytes,
 * port and scope zone.
 */
#include "iptv/udp_addr.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace iptv {

std::optional<std::array<std::uint8_t, 4>> UdpAddr::IPv4() const {
    static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (IP.size() == 4) return std::array<std::uint8_t, 4>{IP[0], IP[1], IP[2], IP[3]};
    if (IP.size() == 16 && std::equal(IP.begin(), IP.begin() + 12, kMappedPrefix)) {
        return std::array<std::uint8_t, 4>{IP[12], IP[13], IP[14], IP[15]};
    }
    return std::nullopt;
}

std::string UdpAddr::String() const {
    // An address with no IP bytes prints as empty, whatever its port.
    if (IP.empty()) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (auto v4 = IPv4()) {
        inet_ntop(AF_INET, v4->data(), text, sizeof text);
        return std::string(text) + ":" + std::to_string(Port);
    }
    inet_ntop(AF_INET6, IP.data(), text, sizeof text);
    std::string host = text;
    // The zone goes inside the brackets, as in "[fe80::1%eth0]:5000".
    if (!Zone.empty()) host += "%" + Zone;
    return "[" + host + "]:" + std::to_string(Port);
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // from_chars stops at the first non-digit, so without this check "80x" would parse as 80.
    if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit)) return std::nullopt;
    std::uint16_t port = 0;
    // Digits only, so the one failure left is a value above 65535.
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), port);
    if (parsed.ec != std::errc()) return std::nullopt;
    return port;
}

std::pair<UdpAddr, Error> ResolveUDPAddr(const std::string& hostPort) {
    // Splitting at the last colon keeps an IPv6 literal whole: "[::1]:53" gives host "[::1]" and
    // port "53".
    const auto colon = hostPort.rfind(':');
    if (colon == std::string::npos) return {{}, Error("missing port in address")};
    std::string host = hostPort.substr(0, colon);
    const std::string port = hostPort.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return {{}, Error("too many colons in address")};
    }
    // "[]:80" ends here too, because stripping the brackets leaves an empty host.
    if (host.empty() || port.empty()) return {{}, Error("missing host or port in address")};
    if (!ParsePort(port)) return {{}, Error("invalid port " + port)};

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // AI_NUMERICSERV stops getaddrinfo from treating the already checked port as a service name.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        return {{}, Error(gai_strerror(rc))};
    }
    UdpAddr addr;
    // The first IPv4 answer is preferred, as for a UDP socket of either family.
    const addrinfo* pick = found;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            pick = a;
            break;
        }
    }
    if (pick->ai_family == AF_INET) {
        const auto* sa = reinterpret_cast<const sockaddr_in*>(pick->ai_addr);
        const auto* b = reinterpret_cast<const std::uint8_t*>(&sa->sin_addr);
        addr.IP.assign(b, b + 4);
        addr.Port = ntohs(sa->sin_port);
    } else {
        const auto* sa = reinterpret_cast<const sockaddr_in6*>(pick->ai_addr);
        const auto* b = reinterpret_cast<const std::uint8_t*>(&sa->sin6_addr);
        addr.IP.assign(b, b + 16);
        addr.Port = ntohs(sa->sin6_port);
        char zone[IF_NAMESIZE] = {};
        // A nonzero scope id, as on link-local addresses, becomes the interface's name; an unknown
        // index leaves Zone empty.
        if (sa->sin6_scope_id != 0 && if_indextoname(sa->sin6_scope_id, zone) != nullptr)
            addr.Zone = zone;
    }
    // pick points into the list, so the list is freed only after its bytes are copied.
    freeaddrinfo(found);
    return {addr, {}};
}

}  // namespace iptv
