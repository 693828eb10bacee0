#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "iptv/error.h"
#include "mptspack/mpegts_packet.h"

namespace tablepat {

// One PAT entry: a programme number and its PMT PID (the network PID for programme 0).
struct ProgMapPID {
    std::uint16_t ProgNumber = 0;
    std::uint16_t PID = 0;
    bool operator==(const ProgMapPID&) const = default;
};

// The program association table, decoded from the section bytes of one packet.
struct MpegTSPAT {
    std::uint8_t TableID = 0;
    bool SSI = false;
    std::uint16_t Length = 0;
    std::uint16_t TsID = 0;
    std::uint8_t VerNum = 0;
    bool CNI = false;
    std::uint8_t SectNum = 0;
    std::uint8_t LastSectNum = 0;
    std::vector<ProgMapPID> PmPid;
    std::uint32_t CRC32 = 0;

    // Fills every field from the packet's section; the entry list holds this section's only.
    iptv::Error Decode(const mptspack::MpegTSPacket& packet);
    // Reads the header fields and the CRC_32 only: a cheap check for a changed PAT.
    iptv::Error DecodeSimple(const mptspack::MpegTSPacket& packet);
    std::string String() const;

private:
    iptv::Error decodeHeader(const mptspack::MpegTSPacket& packet, std::size_t& entries);
};

// Decodes a new PAT record; the record is returned, partly filled, also on a decode error.
std::pair<std::shared_ptr<MpegTSPAT>, iptv::Error> NewMpegTblPAT(const mptspack::MpegTSPacket& packet);

}  // namespace tablepat
