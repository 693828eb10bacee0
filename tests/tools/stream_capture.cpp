/*
 * Captures a generator's output for tests and decodes it. Generate runs a generator to its end and
 * hands each datagram to AddDatagram, which keeps the raw bytes and, when the length is a positive
 * multiple of 188, also splits them into Packets with decoded headers and the index of their
 * datagram. Section, CrcOk, DecodePAT and DecodePMT read the section that starts in a single
 * packet, while Sections reassembles complete sections across all the packets of one PID.
 */
#include "stream_capture.h"

#include <cstring>

#include "iptv/crc32.h"
#include "mptspack/mpegts_packet.h"
#include "psi/section_assembler.h"

namespace tsgentest {

// Packets whose header failed to decode are never returned, whatever their bytes hold.
std::vector<const Packet*> Capture::OfPid(std::uint16_t pid) const {
    std::vector<const Packet*> out;
    for (const auto& p : packets)
        if (p.headOk && p.head.PID == pid) out.push_back(&p);
    return out;
}

void AddDatagram(Capture& cap, std::span<const std::uint8_t> datagram) {
    cap.datagrams.emplace_back(datagram.begin(), datagram.end());
    // The raw datagram is always kept; empty datagrams and odd lengths add no packets.
    if (datagram.empty() || datagram.size() % 188 != 0) return;
    for (std::size_t at = 0; at < datagram.size(); at += 188) {
        Packet p;
        std::memcpy(p.bytes.data(), datagram.data() + at, 188);
        // Decode returns an error that tests true on failure, so headOk is its negation.
        p.headOk = !p.head.Decode(p.bytes);
        // The index of the datagram pushed just above.
        p.datagram = cap.datagrams.size() - 1;
        cap.packets.push_back(p);
    }
}

Capture Generate(const tsgen::Config& cfg, tsgen::Stats* stats) {
    tsgen::Generator gen(cfg);
    Capture cap;
    std::array<std::uint8_t, tsgen::kMaxDatagram> buf;
    while (auto len = gen.Next(buf)) AddDatagram(cap, std::span(buf).first(*len));
    if (stats) *stats = gen.GetStats();
    return cap;
}

std::span<const std::uint8_t> Section(const Packet& p) {
    mptspack::MpegTSPacket pkt;
    if (pkt.Decode(p.head, p.bytes) || pkt.Data().size() < 3) return {};
    // The view refers into pkt; map it back onto the caller's bytes.
    const auto data = pkt.Data();
    // Adds the 4 bytes of the TS header to the payload's position inside bData, giving its
    // position in the 188-byte packet.
    const std::size_t offset = 4 + static_cast<std::size_t>(data.data() - pkt.bData.data());
    // section_length is the low 4 bits of byte 1 and all of byte 2, plus the 3 bytes before it;
    // bytes 0xB0 0x0D give 13 + 3 = 16.
    const std::size_t length = 3 + (((data[1] & 0x0F) << 8) | data[2]);
    // A section that runs past this packet gives an empty span, so only one-packet sections come
    // back.
    if (length > data.size()) return {};
    return std::span(p.bytes).subspan(offset, length);
}

std::vector<std::vector<std::uint8_t>> Sections(const std::vector<const Packet*>& pidPackets) {
    psi::SectionAssembler assembler(0);
    std::vector<std::vector<std::uint8_t>> out;
    for (const Packet* p : pidPackets) {
        mptspack::MpegTSPacket pkt;
        if (pkt.Decode(p->head, p->bytes)) continue;
        assembler.Push(p->head, pkt, [&](const psi::Section& s) {
            if (s.result == psi::SectionResult::Good)
                out.emplace_back(s.bytes.begin(), s.bytes.end());
        });
    }
    return out;
}

bool CrcOk(const Packet& p) {
    const auto s = Section(p);
    // Running the MPEG-2 CRC over a section that includes its own CRC_32 gives 0 when the CRC is
    // correct; more than 4 bytes means there is data beyond the CRC.
    return s.size() > 4 && iptv::Crc32Mpeg2(s) == 0;
}

std::shared_ptr<tablepat::MpegTSPAT> DecodePAT(const Packet& p) {
    auto [pat, err] = tablepat::NewMpegTblPAT(Section(p));
    // An empty section from Section goes to the decoder as it is; any decode error becomes
    // nullptr.
    return err ? nullptr : pat;
}

std::shared_ptr<tablepmt::MpegTSPMT> DecodePMT(const Packet& p) {
    auto [pmt, err] = tablepmt::NewMpegTblPMT(Section(p));
    return err ? nullptr : pmt;
}

}  // namespace tsgentest
