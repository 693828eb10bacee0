#include "quality/timing_fields.h"

namespace quality {

AdaptationFlags ReadAdaptation(std::span<const std::uint8_t, iptv::kPacketSize> p,
                               const iptv::MpegTSHead& head) {
    AdaptationFlags out;
    // The header decoder has refused adaptation field lengths of 184 and more.
    if (!head.AFC || p[4] == 0) return out;
    const std::uint8_t flags = p[5];
    out.discontinuity = flags & 0x80;
    if ((flags & 0x10) && p[4] >= 7) {
        const std::uint64_t base = std::uint64_t{p[6]} << 25 | std::uint64_t{p[7]} << 17 |
                                   std::uint64_t{p[8]} << 9 | std::uint64_t{p[9]} << 1 | p[10] >> 7;
        const std::uint64_t extension = (std::uint64_t{p[10]} & 0x01) << 8 | p[11];
        // An extension above 299 is out of range; the value is kept within the wrap all the same.
        const std::uint64_t pcr = base * 300 + extension;
        out.pcr = pcr < kPcrWrap ? pcr : pcr - kPcrWrap;
    }
    return out;
}

std::int64_t PcrStep(std::uint64_t previous, std::uint64_t pcr) {
    constexpr auto wrap = static_cast<std::int64_t>(kPcrWrap);
    std::int64_t step = static_cast<std::int64_t>(pcr) - static_cast<std::int64_t>(previous);
    if (step > wrap / 2) step -= wrap;
    if (step < -wrap / 2) step += wrap;
    return step;
}

bool CarriesPts(std::span<const std::uint8_t, iptv::kPacketSize> p, const iptv::MpegTSHead& head) {
    const std::size_t start = head.AFC ? std::size_t{p[4]} + 5 : 4;
    // packet_start_code_prefix, stream_id, PES_packet_length, two flag bytes.
    if (start + 9 > p.size()) return false;
    const std::uint8_t* pes = p.data() + start;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1) return false;
    // Streams whose PES packets have no optional header: program_stream_map, padding,
    // private_stream_2, ECM, EMM, DSM-CC, H.222.1 type E, program_stream_directory.
    switch (pes[3]) {
        case 0xBC:
        case 0xBE:
        case 0xBF:
        case 0xF0:
        case 0xF1:
        case 0xF2:
        case 0xF8:
        case 0xFF:
            return false;
        default:
            break;
    }
    // The optional header starts with the bits 10; PTS_DTS_flags 10 or 11.
    return (pes[6] & 0xC0) == 0x80 && (pes[7] & 0x80) != 0;
}

}  // namespace quality
