/*
 * Copies the 184 bytes that follow a decoded header into MpegTSPacket. It records where the
 * adaptation field lies and, for a packet that starts a section, where the section bytes lie. The
 * views are offsets into bData, so they follow the copy when the object is reused.
 */
#include "mptspack/mpegts_packet.h"

#include <algorithm>
#include <cstdio>

namespace mptspack {

iptv::Error MpegTSPacket::Decode(const iptv::MpegTSHead& header,
                                 std::span<const std::uint8_t> bytes) {
    if (header.SyncByte != iptv::kSyncByte || bytes.size() != iptv::kPacketSize) {
        static const iptv::Error noSync("no sync byte");
        return noSync;
    }
    // Only the header's address is kept, and String reads through it, so the header must outlive
    // this use.
    Header = &header;
    std::copy(bytes.begin() + 4, bytes.end(), bData.begin());

    std::size_t payloadStart = 0;
    DataAFC = {};
    if (header.AFC) {
        IsAFC = true;
        AFClength = bData[0];
        // The header decoder has already refused lengths of 184 and more.
        if (AFClength > 0) DataAFC = {1, AFClength};
        // The payload follows the length byte and the field: a length of 7 puts it at offset 8.
        payloadStart = std::size_t{AFClength} + 1;
    } else {
        IsAFC = false;
        AFClength = 0;
    }
    IsPayload = header.Payload;

    pdata = {};
    if (header.PUSI && header.Payload && payloadStart < bData.size()) {
        // A section start past the payload area leaves the view empty rather than reading on.
        const std::size_t sectionStart = payloadStart + 1 + bData[payloadStart];
        if (sectionStart < bData.size()) {
            pdata = {static_cast<std::uint8_t>(sectionStart),
                     static_cast<std::uint8_t>(bData.size() - sectionStart)};
        }
    }
    return {};
}

std::string MpegTSPacket::String() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "IsAFC: %d, AFClength: %u, IsPayload: %d, section bytes: %u",
                  IsAFC, AFClength, IsPayload, pdata.Length);
    return (Header ? Header->String() + ", " : std::string{}) + buf;
}

}  // namespace mptspack
