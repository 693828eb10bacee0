#include "iptv/crc32.h"

#include <array>

namespace iptv {
namespace {

// Four tables for slicing by four bytes: kTables[0] is the classic byte table, kTables[k]
// advances a byte's contribution by k more bytes of zeros.
constexpr std::array<std::array<std::uint32_t, 256>, 4> makeTables() {
    std::array<std::array<std::uint32_t, 256>, 4> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 4; ++k) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint32_t prev = t[k - 1][i];
            t[k][i] = (prev << 8) ^ t[0][prev >> 24];
        }
    }
    return t;
}

constexpr auto kTables = makeTables();

}  // namespace

std::uint32_t Crc32Mpeg2(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    std::size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        const std::uint32_t x =
            crc ^ (std::uint32_t{bytes[i]} << 24 | std::uint32_t{bytes[i + 1]} << 16 |
                   std::uint32_t{bytes[i + 2]} << 8 | bytes[i + 3]);
        crc = kTables[3][x >> 24] ^ kTables[2][(x >> 16) & 0xFF] ^ kTables[1][(x >> 8) & 0xFF] ^
              kTables[0][x & 0xFF];
    }
    for (; i < bytes.size(); ++i) crc = (crc << 8) ^ kTables[0][((crc >> 24) ^ bytes[i]) & 0xFF];
    return crc;
}

}  // namespace iptv
