#pragma once

#include <cstdint>
#include <span>

namespace iptv {

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, initial value 0xFFFFFFFF, no reflection, no final
// XOR) as used by PSI sections. Over a whole section including its CRC_32 field it yields 0.
std::uint32_t Crc32Mpeg2(std::span<const std::uint8_t> bytes);

}  // namespace iptv
