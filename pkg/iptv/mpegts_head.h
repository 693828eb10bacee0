#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "iptv/error.h"

namespace iptv {

inline constexpr std::size_t kPacketSize = 188;
inline constexpr std::uint8_t kSyncByte = 0x47;
inline constexpr std::uint16_t kPidPAT = 0;
inline constexpr std::uint16_t kPidNull = 0x1FFF;

// The decoded 4-byte header of one 188-byte transport packet.
struct MpegTSHead {
    std::uint8_t SyncByte = 0;
    bool TEI = false;
    bool PUSI = false;
    bool Tp = false;
    std::uint16_t PID = 0;
    std::uint8_t TSC = 0;
    bool AFC = false;
    bool Payload = false;
    std::uint8_t Counter = 0;

    // Decodes the header of a whole packet; allocates only on failure.
    Error Decode(std::span<const std::uint8_t> bytes);
    std::string String() const;
};

}  // namespace iptv
