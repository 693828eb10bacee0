#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "iptv/error.h"

namespace tablepmt {

// The smallest section_length of a PMT section: the nine header bytes behind it and the CRC_32.
inline constexpr std::uint16_t kMinPmtLength = 13;

struct DescriptorStruct {
    std::uint8_t DTag = 0;
    std::uint8_t DLen = 0;
    std::vector<std::uint8_t> DData;  // exactly DLen bytes
};

// One elementary-stream entry of a PMT.
struct EsInfoStruct {
    std::uint8_t StreamType = 0;
    std::uint16_t ElemPID = 0;
    std::uint16_t InfoLen = 0;
    std::vector<DescriptorStruct> Descr;
};

// The program map table, decoded from its section (table_id to CRC_32).
struct MpegTSPMT {
    std::uint8_t TableID = 0;
    bool SSI = false;
    std::uint16_t Length = 0;
    std::uint16_t ProgNum = 0;
    std::uint8_t VerNum = 0;
    bool CNI = false;
    std::uint8_t SectNum = 0;
    std::uint8_t LastSectNum = 0;
    std::uint16_t PcrPID = 0;
    std::uint16_t ProgInfLen = 0;
    std::vector<DescriptorStruct> ProgDescr;
    std::vector<EsInfoStruct> EsInfo;
    std::uint32_t CRC32 = 0;

    std::string String() const;
};

// Decodes a PMT from its section; no record on error.
std::pair<std::shared_ptr<MpegTSPMT>, iptv::Error> NewMpegTblPMT(
    std::span<const std::uint8_t> section);

}  // namespace tablepmt
