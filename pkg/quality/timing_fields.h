#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "iptv/mpegts_head.h"

namespace quality {

// The PCR counts a 27 MHz clock, modulo 2^33 · 300.
inline constexpr std::uint64_t kPcrHz = 27'000'000;
inline constexpr std::uint64_t kPcrWrap = (std::uint64_t{1} << 33) * 300;

// What the adaptation field of a packet says about its timing; its header is decoded.
struct AdaptationFlags {
    bool discontinuity = false;
    std::optional<std::uint64_t> pcr;  // in 27 MHz ticks, below kPcrWrap
};
AdaptationFlags ReadAdaptation(std::span<const std::uint8_t, iptv::kPacketSize> packet,
                               const iptv::MpegTSHead& head);

// The PCR step from `previous` to `pcr` (both below kPcrWrap) in ticks, negative when it goes
// backwards; across the wrap either way, whichever way is shorter.
std::int64_t PcrStep(std::uint64_t previous, std::uint64_t pcr);

// Whether a packet that starts a PES packet (PUSI and payload) carries a PTS in its header.
bool CarriesPts(std::span<const std::uint8_t, iptv::kPacketSize> packet,
                const iptv::MpegTSHead& head);

}  // namespace quality
