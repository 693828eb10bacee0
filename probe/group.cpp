#include "group.h"

#include <arpa/inet.h>

#include "iptv/udp_addr.h"
#include "printable.h"

namespace probe {

namespace {

std::string refuse(std::string_view text, const char* why) {
    return "Ошибка в адресе мультикаст группы: \"" + Printable(text) + "\" (" + why + ")";
}

}  // namespace

std::string Group::Text() const {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, address.data(), text, sizeof text);
    return std::string(text) + ":" + std::to_string(port);
}

std::variant<Group, std::string> ParseGroup(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return refuse(text, "A.B.C.D:PORT expected");
    Group g;
    // inet_pton takes exactly four decimal parts without leading zeros; no host names.
    const std::string address(text.substr(0, colon));
    if (inet_pton(AF_INET, address.c_str(), g.address.data()) != 1) {
        return refuse(text, "the address must be four decimal numbers A.B.C.D");
    }
    if ((g.address[0] & 0xF0) != 0xE0) {
        return refuse(text, "not a multicast address: 224.0.0.0 to 239.255.255.255 expected");
    }
    const auto port = iptv::ParsePort(text.substr(colon + 1));
    if (!port) return refuse(text, "the port must be a decimal number from 0 to 65535");
    g.port = *port;
    return g;
}

}  // namespace probe
