#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "iptv/error.h"
#include "iptv/mpegts_head.h"

namespace mptspack {

// A view into the packet's own bData: start offset and length.
struct ByteView {
    std::uint8_t Offset = 0;
    std::uint8_t Length = 0;
};

// One transport packet: its payload area with the adaptation field and section views.
// Reused for every packet; a successful decode allocates nothing.
struct MpegTSPacket {
    const iptv::MpegTSHead* Header = nullptr;
    bool IsAFC = false;
    bool IsPayload = false;
    std::uint8_t AFClength = 0;
    ByteView DataAFC;
    ByteView pdata;
    std::array<std::uint8_t, 184> bData{};

    // Decodes the packet whose header was just decoded into `header`.
    iptv::Error Decode(const iptv::MpegTSHead& header, std::span<const std::uint8_t> bytes);

    // The section bytes of a packet that starts a section (empty otherwise).
    std::span<const std::uint8_t> Data() const { return view(pdata); }
    // The payload: everything after the adaptation field (empty without the payload flag).
    std::span<const std::uint8_t> Payload() const {
        if (!IsPayload) return {};
        const std::size_t start = IsAFC ? std::size_t{AFClength} + 1 : 0;
        return std::span<const std::uint8_t>(bData).subspan(std::min(start, bData.size()));
    }
    // The adaptation field after its length byte.
    std::span<const std::uint8_t> AdaptationField() const { return view(DataAFC); }
    // Everything after the 4-byte header.
    std::span<const std::uint8_t> DataB() const { return bData; }
    std::string String() const;

  private:
    std::span<const std::uint8_t> view(ByteView v) const {
        return {bData.data() + v.Offset, v.Length};
    }
};

}  // namespace mptspack
