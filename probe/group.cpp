/*
 * Parses and prints --group values. ParseGroup splits off an optional source at the first @, then
 * splits the address at the first colon. It checks source, address and port in turn and returns
 * the first problem as a message that quotes the whole value. Address and Text print a parsed
 * group back in dotted form.
 */
#include "group.h"

#include <arpa/inet.h>

#include "iptv/udp_addr.h"
#include "printable.h"

namespace probe {

namespace {

std::string refuse(std::string_view text, std::string_view why) {
    return "Ошибка в адресе мультикаст группы: \"" + Printable(text) + "\" (" + std::string(why) +
           ")";
}

std::string dotted(const IPv4& a) {
    char text[INET_ADDRSTRLEN] = {};
    // INET_ADDRSTRLEN holds the longest dotted quad with its terminator.
    inet_ntop(AF_INET, a.data(), text, sizeof text);
    return text;
}

// inet_pton takes exactly four decimal parts without leading zeros; no host names.
bool parseDotted(std::string_view text, IPv4& out) {
    return inet_pton(AF_INET, std::string(text).c_str(), out.data()) == 1;
}

}  // namespace

std::string Group::Address() const { return dotted(address) + ":" + std::to_string(port); }

std::string Group::Text() const { return source ? dotted(*source) + "@" + Address() : Address(); }

std::variant<Group, std::string> ParseGroup(std::string_view text) {
    Group g;
    std::string_view rest = text;
    if (const auto at = rest.find('@'); at != std::string_view::npos) {
        auto source = ParseSource(rest.substr(0, at));
        // A bad source is reported with the whole --group value quoted, not just the source part.
        if (auto* why = std::get_if<std::string>(&source)) return refuse(text, *why);
        g.source = std::get<IPv4>(source);
        rest.remove_prefix(at + 1);
    }
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return refuse(text, "A.B.C.D:PORT expected");
    if (!parseDotted(rest.substr(0, colon), g.address)) {
        return refuse(text, "the address must be four decimal numbers A.B.C.D");
    }
    if ((g.address[0] & 0xF0) != 0xE0) {
        return refuse(text, "not a multicast address: 224.0.0.0 to 239.255.255.255 expected");
    }
    const auto port = iptv::ParsePort(rest.substr(colon + 1));
    if (!port) return refuse(text, "the port must be a decimal number from 0 to 65535");
    g.port = *port;
    return g;
}

std::variant<IPv4, std::string> ParseSource(std::string_view text) {
    IPv4 a{};
    if (!parseDotted(text, a) || a[0] == 0 || a[0] >= 224) {
        return "the source must be a unicast IPv4 host address A.B.C.D, not 0.x.x.x, multicast "
               "or 240.0.0.0 and above";
    }
    return a;
}

}  // namespace probe
