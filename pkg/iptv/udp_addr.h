#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "iptv/error.h"

namespace iptv {

// A UDP address: IP bytes (4 for IPv4, 16 for IPv6), port and IPv6 zone.
struct UdpAddr {
    std::vector<std::uint8_t> IP;
    int Port = 0;
    std::string Zone;

    // The IPv4 address of a 4-byte address or of an IPv4-mapped IPv6 address.
    std::optional<std::array<std::uint8_t, 4>> IPv4() const;
    bool IsIPv4() const { return IPv4().has_value(); }
    // "a.b.c.d:port" for IPv4 (mapped ones included), "[v6]:port" otherwise; empty when unset.
    std::string String() const;
    bool operator==(const UdpAddr&) const = default;
};

// A port written as a decimal number from 0 to 65535, digits only (no sign, no spaces, no
// service name); nothing otherwise.
std::optional<std::uint16_t> ParsePort(std::string_view text);

// Resolves "host:port": the port follows the last colon and must pass ParsePort, an IPv6
// literal is written in brackets, a host name goes to the system's resolver. Fails on an
// empty text, a missing host, a bad port, or a failed lookup.
std::pair<UdpAddr, Error> ResolveUDPAddr(const std::string& hostPort);

}  // namespace iptv
