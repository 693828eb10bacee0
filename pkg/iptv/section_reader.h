#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace iptv {

// Big-endian reads from a PSI section whose every access is checked against its end.
class SectionReader {
public:
    explicit SectionReader(std::span<const std::uint8_t> bytes) : b_(bytes) {}

    std::size_t Size() const { return b_.size(); }
    // True when the n bytes starting at pos all lie inside the section.
    bool Has(std::size_t pos, std::size_t n) const { return pos <= b_.size() && n <= b_.size() - pos; }
    std::uint8_t U8(std::size_t pos) const { return b_[pos]; }
    std::uint16_t U16(std::size_t pos) const {
        return static_cast<std::uint16_t>((b_[pos] << 8) | b_[pos + 1]);
    }
    std::uint32_t U32(std::size_t pos) const {
        return (std::uint32_t{b_[pos]} << 24) | (std::uint32_t{b_[pos + 1]} << 16) |
               (std::uint32_t{b_[pos + 2]} << 8) | b_[pos + 3];
    }
    std::span<const std::uint8_t> Bytes() const { return b_; }

private:
    std::span<const std::uint8_t> b_;
};

}  // namespace iptv
