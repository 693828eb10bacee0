/*
 * Decodes an MPEG-TS Program Association Table section. decodeHeader checks the table id, the 8
 * header bytes, the length, and that the entries plus the CRC fit in the bytes given, and it fills
 * the header fields and the entry count. DecodeSimple stops after the header. Decode also fills
 * PmPid with (program number, PID) pairs. NewMpegTblPAT returns the object together with any
 * error.
 */
#include "tablepat/mpegts_pat.h"

#include <cstdio>

#include "iptv/section_reader.h"

namespace tablepat {
namespace {

constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kEntryBytes = 4;

}  // namespace

iptv::Error MpegTSPAT::decodeHeader(std::span<const std::uint8_t> section, std::size_t& entries) {
    const iptv::SectionReader s(section);
    if (!s.Has(0, 1)) {
        static const iptv::Error e("PAT section is empty");
        return e;
    }
    TableID = s.U8(0);
    if (TableID != 0) {
        static const iptv::Error e("packet is not PAT table err id table");
        return e;
    }
    if (!s.Has(0, kHeaderBytes)) {
        static const iptv::Error e("PAT section header runs past its end");
        return e;
    }
    SSI = s.U8(1) & 0x80;
    // section_length is the low 12 bits of bytes 1–2 and counts the bytes that follow it.
    Length = s.U16(1) & 0x0FFF;
    TsID = s.U16(3);
    VerNum = (s.U8(5) >> 1) & 0x1F;
    CNI = s.U8(5) & 0x01;
    SectNum = s.U8(6);
    LastSectNum = s.U8(7);
    if (Length < kMinPatLength) {
        static const iptv::Error e("PAT section length below 9");
        return e;
    }
    // Length covers the 5 header bytes after the length field, 4 bytes per entry and a 4-byte CRC.
    // With the minimum of 9 the error names, Length 17 gives 2 entries, and a remainder that is
    // not a multiple of 4 is dropped.
    entries = (Length - std::size_t{kMinPatLength}) / kEntryBytes;
    if (!s.Has(kHeaderBytes, entries * kEntryBytes + 4)) {
        static const iptv::Error e("PAT section runs past its end");
        return e;
    }
    // The CRC sits right after the last entry. With 2 entries, it is at offset 16.
    CRC32 = s.U32(kHeaderBytes + entries * kEntryBytes);
    return {};
}

iptv::Error MpegTSPAT::DecodeSimple(std::span<const std::uint8_t> section) {
    std::size_t entries = 0;
    return decodeHeader(section, entries);
}

iptv::Error MpegTSPAT::Decode(std::span<const std::uint8_t> section) {
    std::size_t entries = 0;
    // The list is cleared before the header check, so a failed decode leaves PmPid empty.
    PmPid.clear();
    if (auto err = decodeHeader(section, entries)) return err;
    const iptv::SectionReader s(section);
    PmPid.reserve(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = kHeaderBytes + kEntryBytes * i;
        // The top 3 reserved bits are masked off the PID. A program number of 0 marks the network
        // PID.
        PmPid.push_back({s.U16(at), static_cast<std::uint16_t>(s.U16(at + 2) & 0x1FFF)});
    }
    return {};
}

std::string MpegTSPAT::String() const {
    char line[160];
    std::snprintf(line, sizeof line,
                  "TblID: %u, SSI: %s, Len: x%04x(d%u), TsID: %04x, VerNum: %u, CNI: %s\n", TableID,
                  SSI ? "true" : "false", Length, Length, TsID, VerNum, CNI ? "true" : "false");
    std::string out = line;
    std::snprintf(line, sizeof line, "SectNum: %u, LastSectNum: %u\n", SectNum, LastSectNum);
    out += line;
    for (const auto& e : PmPid) {
        std::snprintf(line, sizeof line, "\tProgNum:%04x, PID: %04x\n", e.ProgNumber, e.PID);
        out += line;
    }
    return out;
}

std::pair<std::shared_ptr<MpegTSPAT>, iptv::Error> NewMpegTblPAT(
    std::span<const std::uint8_t> section) {
    auto pat = std::make_shared<MpegTSPAT>();
    auto err = pat->Decode(section);
    return {std::move(pat), std::move(err)};
}

}  // namespace tablepat
