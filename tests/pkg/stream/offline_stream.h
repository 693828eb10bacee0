/*
 * Builds 188-byte transport stream packets and their PAT and PMT sections byte by byte, and a
 * fixture that hands them straight to the stream's datagram handler without a socket. Section
 * builders produce a section body, `sealed` adds its length and CRC_32, and `sectionPacket` wraps
 * it into a packet; `es` builds elementary packets with a chosen continuity counter and adaptation
 * flags. The fixture must finish `Init` and `StartOffline` before anything is fed.
 */
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "iptv/crc32.h"
#include "stream/iptv_stream.h"

namespace streamtest {

using Packet = std::array<std::uint8_t, 188>;

// A packet that starts a section (pointer field 0) on `pid`.
inline Packet sectionPacket(std::uint16_t pid, const std::vector<std::uint8_t>& section) {
    Packet p{};
    // The 0xFF fill serves as stuffing after the section.
    p.fill(0xFF);
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>(0x40 | (pid >> 8));
    p[2] = static_cast<std::uint8_t>(pid);
    // Payload only, continuity counter 0.
    p[3] = 0x10;
    // Pointer field 0 puts the section at byte 5, so a section may take at most 183 bytes.
    p[4] = 0;
    std::copy(section.begin(), section.end(), p.begin() + 5);
    return p;
}
// Sets section_length for the CRC_32 to come and appends the CRC_32.
inline std::vector<std::uint8_t> sealed(std::vector<std::uint8_t> sec) {
    // section_length counts what follows its own 3-byte header, CRC included: a PAT of one
    // programme is 12 bytes before sealing, so 12 + 4 - 3 = 13.
    sec[2] = static_cast<std::uint8_t>(sec.size() + 4 - 3);
    const std::uint32_t crc = iptv::Crc32Mpeg2(sec);
    // The CRC_32 is appended most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        sec.push_back(static_cast<std::uint8_t>(crc >> shift));
    return sec;
}
// A PAT section of the given (programme number, PMT PID) pairs.
inline std::vector<std::uint8_t> patSection(
    std::uint16_t tsId, const std::vector<std::pair<std::uint16_t, std::uint16_t>>& programmes) {
    std::vector<std::uint8_t> sec = {
        0x00, 0xB0, 0, static_cast<std::uint8_t>(tsId >> 8), static_cast<std::uint8_t>(tsId),
        0xC1, 0,    0};
    for (auto [prog, pid] : programmes) {
        sec.insert(sec.end(),
                   {static_cast<std::uint8_t>(prog >> 8), static_cast<std::uint8_t>(prog),
                    static_cast<std::uint8_t>(0xE0 | (pid >> 8)), static_cast<std::uint8_t>(pid)});
    }
    return sealed(std::move(sec));
}
// A PAT of one programme; PATs with other ids differ.
inline Packet pat(std::uint16_t tsId, std::uint16_t pmtPid) {
    return sectionPacket(0, patSection(tsId, {{1, pmtPid}}));
}
// A PMT section listing the given (stream_type, PID) pairs.
inline std::vector<std::uint8_t> pmtSection(
    const std::vector<std::pair<std::uint8_t, std::uint16_t>>& streams) {
    // program_number 1, PCR_PID 0x100 and an empty programme descriptor loop.
    std::vector<std::uint8_t> sec = {0x02, 0xB0, 0, 0x00, 0x01, 0xC1, 0, 0, 0xE1, 0x00, 0xF0, 0x00};
    for (auto [type, pid] : streams) {
        sec.insert(sec.end(), {type, static_cast<std::uint8_t>(0xE0 | (pid >> 8)),
                               static_cast<std::uint8_t>(pid), 0xF0, 0x00});
    }
    return sealed(std::move(sec));
}
inline Packet pmt(std::uint16_t pmtPid,
                  const std::vector<std::pair<std::uint8_t, std::uint16_t>>& streams) {
    return sectionPacket(pmtPid, pmtSection(streams));
}
struct EsFlags {
    bool payload = true;
    bool afc = false;
    bool discontinuity = false;
};
inline Packet es(std::uint16_t pid, std::uint8_t counter, EsFlags f = {}) {
    Packet p{};
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>(pid >> 8);
    p[2] = static_cast<std::uint8_t>(pid);
    p[3] =
        static_cast<std::uint8_t>((f.afc ? 0x20 : 0) | (f.payload ? 0x10 : 0) | (counter & 0x0F));
    if (f.afc) {
        // adaptation_field_length: 1 leaves room for a payload, while 183 fills the rest of the
        // packet.
        p[4] = f.payload ? 1 : 183;
        p[5] = f.discontinuity ? 0x80 : 0x00;
    }
    return p;
}

// A stream object fed packet by packet without a socket, in status 2 once made.
struct FedStream {
    FedStream() {
        // A failure here is only an expectation, so the test still runs on.
        EXPECT_FALSE(s.Init("lo", "239.1.1.1:5500"));
        EXPECT_FALSE(s.StartOffline());
        s.initStatTotal();
    }

    void feed(std::span<const std::uint8_t> packet) { s.doDatagram(packet); }
    void patWith(std::uint16_t tsId, std::uint16_t pmtPid) { feed(pat(tsId, pmtPid)); }
    void pmtWithVideo(std::uint16_t pmtPid, std::uint16_t videoPid) {
        feed(pmt(pmtPid, {{0x1B, videoPid}}));
    }
    void video(std::uint16_t pid, int count) {
        // `cc_` carries on across calls, so repeated calls stay in sequence; `es` keeps its low
        // four bits, so 16 wraps to 0.
        for (int i = 0; i < count; ++i) feed(es(pid, cc_++));
    }

    stream::IptvStream s;
    std::uint8_t cc_ = 0;
};

class OfflineStream : public testing::Test, public FedStream {};

}  // namespace streamtest
