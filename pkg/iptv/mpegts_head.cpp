/*
 * Decodes the fixed 4-byte header of a 188-byte transport packet into MpegTSHead fields and
 * formats them as one line of text.
 */
#include "iptv/mpegts_head.h"

#include <cstdio>

namespace iptv {

Error MpegTSHead::Decode(std::span<const std::uint8_t> b) {
    // Flags and numbers are cleared first, so a failed decode keeps no values of an earlier
    // packet; SyncByte changes only once the sync byte check passes.
    TEI = PUSI = Tp = AFC = Payload = false;
    PID = 0;
    TSC = 0;
    Counter = 0;
    if (b.size() != kPacketSize) {
        return Error("wrong MPEGTS packet length " + std::to_string(b.size()));
    }
    if (b[0] != kSyncByte) {
        static const Error notTs("is not MPEGTS packet");
        return notTs;
    }
    SyncByte = kSyncByte;
    TEI = b[1] & 0x80;
    PUSI = b[1] & 0x40;
    Tp = b[1] & 0x20;
    // PID is the low 5 bits of byte 1 followed by byte 2: bytes 0x41 0x00 give 0x0100.
    PID = static_cast<std::uint16_t>(((b[1] << 8) | b[2]) & 0x1FFF);
    TSC = static_cast<std::uint8_t>(b[3] >> 6);
    AFC = b[3] & 0x20;
    Payload = b[3] & 0x10;
    Counter = b[3] & 0x0F;
    // The length byte plus 184 or more field bytes cannot fit in the 184 bytes after the header.
    if (AFC && b[4] >= 184) {
        static const Error afcLength("error in afc length");
        return afcLength;
    }
    return {};
}

std::string MpegTSHead::String() const {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "Sync: x%02x, TEI: %d, PUSI: %d, Tp: %d, PID: x%04x, TSC: %u, AFC: %d, "
                  "Payload: %d, Counter: %u",
                  SyncByte, TEI, PUSI, Tp, PID, TSC, AFC, Payload, Counter);
    return buf;
}

}  // namespace iptv
