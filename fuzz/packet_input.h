#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "iptv/mpegts_head.h"

namespace fuzz {

// Cuts fuzzer input into 188-byte transport packets of one PID: the sync byte and the PID are
// set, everything else (flags, counter, adaptation field, payload) comes from the input. The
// packets are copied out, so that the input's bytes may be any.
inline std::vector<std::array<std::uint8_t, iptv::kPacketSize>> PacketsOfOnePid(
    std::span<const std::uint8_t> input, std::uint16_t pid = 0x100) {
    std::vector<std::array<std::uint8_t, iptv::kPacketSize>> out;
    for (std::size_t at = 0; at < input.size(); at += iptv::kPacketSize) {
        auto& p = out.emplace_back();
        p.fill(0xFF);
        const std::size_t n = std::min(iptv::kPacketSize, input.size() - at);
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), n, p.begin());
        p[0] = iptv::kSyncByte;
        p[1] = static_cast<std::uint8_t>((p[1] & 0xE0) | (pid >> 8));
        p[2] = static_cast<std::uint8_t>(pid);
    }
    return out;
}

// Touches every byte of a view, so that AddressSanitizer sees a view that leaves its record.
template <class Span>
std::uint32_t Touch(const Span& s) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : s) sum += b;
    return sum;
}

}  // namespace fuzz
