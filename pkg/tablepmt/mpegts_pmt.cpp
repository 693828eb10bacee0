/*
 * Decodes one PMT section into an MpegTSPMT. NewMpegTblPMT checks table_id and the fixed header,
 * reads the program descriptors, then reads each elementary-stream entry with its descriptors up
 * to the CRC_32. It returns no record on any error. String renders the record as text, one line
 * per descriptor and per stream entry.
 */
#include "tablepmt/mpegts_pmt.h"

#include <algorithm>
#include <cstdio>

#include "iptv/section_reader.h"

namespace tablepmt {
namespace {

// These are table_id through program_info_length, the bytes before the first program descriptor.
constexpr std::size_t kHeaderBytes = 12;

const iptv::Error& errRunsPast() {
    static const iptv::Error e("PMT section runs past its end");
    return e;
}

// Walks the descriptors in [pos, end): zero-length ones are skipped, bodies that run past
// the section are cut and zero-filled. On return pos is behind the last descriptor.
iptv::Error readDescriptors(const iptv::SectionReader& s, std::size_t& pos, std::size_t end,
                            std::vector<DescriptorStruct>& out) {
    while (pos < end) {
        // Tag and length must both be present, but the body may still be short.
        if (!s.Has(pos, 2)) return errRunsPast();
        const std::uint8_t tag = s.U8(pos);
        const std::uint8_t len = s.U8(pos + 1);
        if (len != 0) {
            DescriptorStruct d{tag, len, std::vector<std::uint8_t>(len, 0)};
            const std::size_t body = pos + 2;
            // With len 10 and only 4 bytes left, 4 bytes are copied and 6 zeros remain; copy_n
            // starts no later than the section's end, so the iterator stays valid.
            const std::size_t avail =
                body < s.Size() ? std::min<std::size_t>(len, s.Size() - body) : 0;
            std::copy_n(s.Bytes().begin() + static_cast<std::ptrdiff_t>(std::min(body, s.Size())),
                        avail, d.DData.begin());
            out.push_back(std::move(d));
        }
        // Advances by the declared length even when the body was cut, so pos may pass both end and
        // the section size.
        pos += std::size_t{len} + 2;
    }
    return {};
}

}  // namespace

std::pair<std::shared_ptr<MpegTSPMT>, iptv::Error> NewMpegTblPMT(
    std::span<const std::uint8_t> section) {
    const iptv::SectionReader s(section);
    if (!s.Has(0, 1)) return {nullptr, iptv::Error("PMT section is empty")};
    auto pmt = std::make_shared<MpegTSPMT>();
    pmt->TableID = s.U8(0);
    if (pmt->TableID != 2) return {nullptr, iptv::Error("packet is not PMT table err id table")};
    if (!s.Has(0, kHeaderBytes)) return {nullptr, errRunsPast()};

    pmt->SSI = s.U8(1) & 0x80;
    pmt->Length = s.U16(1) & 0x0FFF;
    pmt->ProgNum = s.U16(3);
    pmt->VerNum = (s.U8(5) >> 1) & 0x1F;
    pmt->CNI = s.U8(5) & 0x01;
    pmt->SectNum = s.U8(6);
    pmt->LastSectNum = s.U8(7);
    pmt->PcrPID = s.U16(8) & 0x1FFF;
    pmt->ProgInfLen = s.U16(10) & 0x0FFF;
    if (pmt->Length < kMinPmtLength) return {nullptr, iptv::Error("PMT section length below 13")};

    std::size_t pos = kHeaderBytes;
    const std::size_t progInfoEnd = kHeaderBytes + pmt->ProgInfLen;
    if (pmt->ProgInfLen > 4) {
        if (auto err = readDescriptors(s, pos, progInfoEnd, pmt->ProgDescr)) return {nullptr, err};
    }
    // When the last descriptor overran progInfoEnd, pos is already past it; otherwise, including
    // when no descriptors were read, pos jumps to the end of the program info.
    pos = std::max(pos, progInfoEnd);

    // section_length counts the bytes from byte 3, so the CRC_32 sits at 3 + Length - 4. With
    // Length 13, crcAt is 12, right behind the header, and no stream entry is read.
    const std::size_t crcAt = pmt->Length - 1u;
    while (pos < crcAt) {
        // Each entry has a fixed part: stream_type, a 13-bit elementary_PID and a 12-bit
        // ES_info_length.
        if (!s.Has(pos, 5)) return {nullptr, errRunsPast()};
        EsInfoStruct es;
        es.StreamType = s.U8(pos);
        es.ElemPID = s.U16(pos + 1) & 0x1FFF;
        es.InfoLen = s.U16(pos + 3) & 0x0FFF;
        const std::size_t descrEnd = pos + 5 + es.InfoLen;
        pos += 5;
        // pos comes back at or past descrEnd, where the next entry starts.
        if (auto err = readDescriptors(s, pos, descrEnd, es.Descr)) return {nullptr, err};
        pmt->EsInfo.push_back(std::move(es));
    }
    if (!s.Has(crcAt, 4)) return {nullptr, errRunsPast()};
    pmt->CRC32 = s.U32(crcAt);
    return {std::move(pmt), {}};
}

std::string MpegTSPMT::String() const {
    // Descriptor bytes are appended as raw characters, unescaped.
    const auto asText = [](const DescriptorStruct& d) {
        return std::string(d.DData.begin(), d.DData.end());
    };
    char line[256];
    std::snprintf(line, sizeof line,
                  "TblID: %u, SSI: %s, Len: %u, ProgN: x%04x, VerN x%02x, CNI: %s, SectN: %u, "
                  "LastSecN: %u, PcrPID: x%04x, ProgInLen: %04x\n",
                  TableID, SSI ? "true" : "false", Length, ProgNum, VerNum, CNI ? "true" : "false",
                  SectNum, LastSectNum, PcrPID, ProgInfLen);
    std::string out = line;
    for (const auto& d : ProgDescr) {
        std::snprintf(line, sizeof line, "\tDTag: %02x, DData: ", d.DTag);
        out += line + asText(d) + "\n";
    }
    out += "\t--EsInfo--\n";
    for (const auto& es : EsInfo) {
        std::snprintf(line, sizeof line, "\tStreamType: x%02x, ElemPID: x%04x, InfLen: %u,\n",
                      es.StreamType, es.ElemPID, es.InfoLen);
        out += line;
        for (const auto& d : es.Descr) {
            std::snprintf(line, sizeof line, "\t\tDTag: x%02x, DData: ", d.DTag);
            out += line + asText(d) + "\n";
        }
    }
    return out;
}

}  // namespace tablepmt
