#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace probe {

// Where the metrics are served: a numeric IP address and a TCP port.
struct ListenAddress {
    std::string host;  // "127.0.0.1", "0.0.0.0", "::1"
    std::uint16_t port = 0;

    // "127.0.0.1:9464", "[::1]:9464": as the user wrote it, for messages.
    std::string Text() const;
};

// A --listen value: an IPv4 address A.B.C.D or an IPv6 address in brackets, a colon and a
// decimal port from 1 to 65535. The address is never implied nor looked up, so that the
// operator decides whether the metrics leave the machine. Otherwise a message for the user
// that quotes the value.
std::variant<ListenAddress, std::string> ParseListenAddress(std::string_view text);

}  // namespace probe
