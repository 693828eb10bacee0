#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "iptv/error.h"

namespace tablepat {

// The smallest section_length of a PAT section: the five header bytes behind it and the CRC_32.
inline constexpr std::uint16_t kMinPatLength = 9;

// One PAT entry: a programme number and its PMT PID (the network PID for programme 0).
struct ProgMapPID {
    std::uint16_t ProgNumber = 0;
    std::uint16_t PID = 0;
    bool operator==(const ProgMapPID&) const = default;
};

// One section of the program association table, decoded from its bytes (table_id to CRC_32).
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

    // Fills every field from the section; the entry list holds this section's only.
    iptv::Error Decode(std::span<const std::uint8_t> section);
    // Reads the header fields and the CRC_32 only: a cheap check for a changed PAT.
    iptv::Error DecodeSimple(std::span<const std::uint8_t> section);
    std::string String() const;

  private:
    iptv::Error decodeHeader(std::span<const std::uint8_t> section, std::size_t& entries);
};

// Decodes a new PAT record; the record is returned, partly filled, also on a decode error.
std::pair<std::shared_ptr<MpegTSPAT>, iptv::Error> NewMpegTblPAT(
    std::span<const std::uint8_t> section);

}  // namespace tablepat
