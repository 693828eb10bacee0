#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "iptv/mpegts_head.h"

namespace fuzz {

// Turns fuzzer input into one transport packet. An input of 188 bytes or more is taken as
// a whole packet, header included; a shorter one becomes the section bytes of a PUSI packet
// on `pid`, placed so that they end with the packet and any read past them leaves it.
inline std::array<std::uint8_t, iptv::kPacketSize> PacketFrom(const std::uint8_t* data,
                                                              std::size_t size,
                                                              std::uint16_t pid) {
    std::array<std::uint8_t, iptv::kPacketSize> p;
    if (size >= p.size()) {
        std::copy_n(data, p.size(), p.begin());
        return p;
    }
    const std::size_t n = std::min<std::size_t>(size, 183);
    p.fill(0xFF);
    p[0] = iptv::kSyncByte;
    p[1] = static_cast<std::uint8_t>(0x40 | (pid >> 8));
    p[2] = static_cast<std::uint8_t>(pid);
    p[3] = 0x10;
    p[4] = static_cast<std::uint8_t>(183 - n);
    std::copy_n(data, n, p.end() - static_cast<std::ptrdiff_t>(n));
    return p;
}

// Touches every byte of a view, so that AddressSanitizer sees a view that leaves its record.
template <class Span>
std::uint32_t Touch(const Span& s) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : s) sum += b;
    return sum;
}

}  // namespace fuzz
