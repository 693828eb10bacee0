#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sockaddr;

namespace utils {

// Address bytes (4 or 16) of "address/prefix" text; nothing when the text is not in that form
// or the prefix is out of range for the address family.
std::optional<std::vector<std::uint8_t>> ParseCIDR(const std::string& text);

// "address/prefix" for a socket address and its netmask; the bare address without a netmask.
// Empty for families other than IPv4 and IPv6.
std::string FormatCIDR(const sockaddr* addr, const sockaddr* netmask);

}  // namespace utils
