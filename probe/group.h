#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace probe {

using IPv4 = std::array<std::uint8_t, 4>;

// One group under test: an IPv4 multicast address and a UDP port, joined for any source or,
// source-specific, for one source only.
struct Group {
    IPv4 address{};
    std::uint16_t port = 0;
    std::optional<IPv4> source;

    // "A.B.C.D:PORT", as the engine takes the group.
    std::string Address() const;
    // The way records name the group: "A.B.C.D:PORT", or "S.S.S.S@A.B.C.D:PORT" with a source.
    std::string Text() const;
};

// A --group value: an optional source and "@" (see ParseSource), a dotted-quad IPv4 multicast
// address (224.0.0.0/4), a colon and a decimal port from 0 to 65535. Otherwise a message for the
// user that quotes the value and says what is wrong with it.
std::variant<Group, std::string> ParseGroup(std::string_view text);

// A sender's address for a source-specific join: a dotted-quad unicast IPv4 host address, so
// none of 0.0.0.0/8, 224.0.0.0/4 (multicast) and 240.0.0.0/4 (reserved, with the broadcast
// address). Otherwise what is wrong with it, for a message.
std::variant<IPv4, std::string> ParseSource(std::string_view text);

}  // namespace probe
