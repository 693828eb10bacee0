#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "iptv/mpegts_head.h"
#include "mptspack/mpegts_packet.h"

namespace pkgtest {

using Bytes = std::vector<std::uint8_t>;
using Packet = std::array<std::uint8_t, iptv::kPacketSize>;

// Big-endian byte appenders for building sections by hand.
void PutU8(Bytes& b, std::uint8_t v);
void PutU16(Bytes& b, std::uint16_t v);
void PutU32(Bytes& b, std::uint32_t v);

// A descriptor: tag, length, body.
Bytes Descriptor(std::uint8_t tag, std::string_view body);

// Sets section_length from the bytes present plus the CRC_32 to come, then appends the CRC_32.
Bytes Seal(Bytes s);

// One programme of a PAT section.
struct PatEntry {
    std::uint16_t prog;
    std::uint16_t pid;
};
// A well-formed PAT section with its CRC_32, current; section 0 of 0 unless told.
Bytes PatSection(std::uint16_t tsid, const std::vector<PatEntry>& entries, std::uint8_t version = 0,
                 std::uint8_t sectNum = 0, std::uint8_t lastSectNum = 0);

// One elementary stream of a PMT section; descr holds its descriptors as raw bytes.
struct PmtStream {
    std::uint8_t type;
    std::uint16_t pid;
    Bytes descr;
};
// A well-formed PMT section with its CRC_32; progInfo holds the programme descriptors raw.
Bytes PmtSection(std::uint16_t prog, std::uint16_t pcrPid, const Bytes& progInfo,
                 const std::vector<PmtStream>& streams);

// A packet header: sync byte, PUSI, PID, adaptation field control bits (0..3) and counter.
Packet HeaderOnly(std::uint16_t pid, bool pusi, std::uint8_t afc, std::uint8_t cc);

// A PMT section of exactly `size` bytes (table_id to CRC_32), padded with descriptors: video
// on PID 0x101.
Bytes PmtOfSize(std::size_t size);

// The payload bytes of a PID cut into packets. A packet in which a section begins gets PUSI
// and a pointer_field; `sections` are laid back to back unless `ownPacket` starts each in a
// packet of its own (the rest of the one before stuffed with 0xFF).
std::vector<Packet> Carry(std::uint16_t pid, const std::vector<Bytes>& sections,
                          bool ownPacket = false);

// Bytes copied into a heap block of exactly their size, so that AddressSanitizer sees any
// read past their end.
class ExactBytes {
  public:
    explicit ExactBytes(const Bytes& b);
    std::span<const std::uint8_t> Span() const { return {p_.get(), n_}; }

  private:
    std::unique_ptr<std::uint8_t[]> p_;
    std::size_t n_;
};

// A header and packet record decoded from one packet; kept on the heap so that
// AddressSanitizer sees reads past the record.
struct Decoded {
    iptv::MpegTSHead head;
    mptspack::MpegTSPacket pack;
};
// Decodes header and packet; the test fails when either decoder reports an error.
std::unique_ptr<Decoded> DecodeOk(const Packet& p);

}  // namespace pkgtest
