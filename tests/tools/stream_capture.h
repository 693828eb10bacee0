#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "iptv/mpegts_head.h"
#include "tablepat/mpegts_pat.h"
#include "tablepmt/mpegts_pmt.h"
#include "tsgen/generator.h"

namespace tsgentest {

// One packet of a captured stream with its decoded header.
struct Packet {
    std::array<std::uint8_t, 188> bytes;
    iptv::MpegTSHead head;
    bool headOk = false;
    std::uint64_t datagram = 0;  // index of the datagram it came in
};

// Everything a generator handed out, kept datagram by datagram and packet by packet.
struct Capture {
    std::vector<std::vector<std::uint8_t>> datagrams;
    std::vector<Packet> packets;  // of the datagrams whose length is a positive multiple of 188

    std::vector<const Packet*> OfPid(std::uint16_t pid) const;
};

// Runs a generator for cfg (which sets maxPackets) to its end.
Capture Generate(const tsgen::Config& cfg, tsgen::Stats* stats = nullptr);
// Cuts datagrams into packets and decodes their headers.
void AddDatagram(Capture& cap, std::span<const std::uint8_t> datagram);

// The section a packet starts, as far as its section_length reaches (empty if none).
std::span<const std::uint8_t> Section(const Packet& p);
// The good sections carried by the packets of one PID, put together by the engine's assembler.
std::vector<std::vector<std::uint8_t>> Sections(const std::vector<const Packet*>& pidPackets);
// Whether the section's CRC_32 checks out.
bool CrcOk(const Packet& p);
// The tables of one-packet sections decoded with the engine's own decoders; null when the
// decode fails.
std::shared_ptr<tablepat::MpegTSPAT> DecodePAT(const Packet& p);
std::shared_ptr<tablepmt::MpegTSPMT> DecodePMT(const Packet& p);

}  // namespace tsgentest
