/*
 * Parses and prints --listen values. Only numeric addresses are accepted, checked with inet_pton.
 * Every refusal quotes the value through Printable.
 */
#include "listen_address.h"

#include <arpa/inet.h>

#include "iptv/udp_addr.h"
#include "printable.h"

namespace probe {

namespace {

std::string refuse(std::string_view text, const char* why) {
    return "--listen: \"" + Printable(text) + "\" (" + why + ")";
}

}  // namespace

// A colon in the host marks IPv6, which needs brackets to keep the port's colon apart: "::1" and
// 9464 give "[::1]:9464".
std::string ListenAddress::Text() const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::variant<ListenAddress, std::string> ParseListenAddress(std::string_view text) {
    constexpr const char* kExpected = "A.B.C.D:PORT or [IPv6]:PORT expected";
    // The last colon splits host from port, so IPv6 colons stay in the host: "[::1]:9464" gives
    // "[::1]" and "9464". Brackets alone pick the family, so an unbracketed "::1:9464" is tried as
    // IPv4 "::1" and refused.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return refuse(text, kExpected);
    std::string_view host = text.substr(0, colon);
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) host = host.substr(1, host.size() - 2);

    ListenAddress at{std::string(host), 0};
    unsigned char bytes[16];
    const bool valid = bracketed ? inet_pton(AF_INET6, at.host.c_str(), bytes) == 1
                                 : inet_pton(AF_INET, at.host.c_str(), bytes) == 1;
    if (!valid) return refuse(text, kExpected);
    const auto port = iptv::ParsePort(text.substr(colon + 1));
    // A port that does not parse and port 0 are both refused with this message.
    if (!port || *port == 0)
        return refuse(text, "the port must be a decimal number from 1 to 65535");
    at.port = *port;
    return at;
}

}  // namespace probe
