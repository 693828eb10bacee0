#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace probe {

// One group under test: an IPv4 multicast address and a UDP port.
struct Group {
    std::array<std::uint8_t, 4> address{};
    std::uint16_t port = 0;

    // "A.B.C.D:PORT", the way records name the group.
    std::string Text() const;
};

// A --group value: a dotted-quad IPv4 multicast address (224.0.0.0/4), a colon and a decimal
// port from 0 to 65535. Otherwise a message for the user that quotes the value and says what
// is wrong with it.
std::variant<Group, std::string> ParseGroup(std::string_view text);

}  // namespace probe
