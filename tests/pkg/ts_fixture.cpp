/*
 * Builds MPEG-TS test material: big-endian field writers, descriptors, PAT and PMT sections,
 * header-only packets, and Carry, which spreads sections of one PID over 188-byte packets.
 * PatSection and PmtSection append their fields and then hand the bytes to Seal, which must run
 * last because the CRC_32 covers the section_length it writes. PmtOfSize pads a one-stream PMT
 * with descriptors to an exact byte count. DecodeOk decodes a packet's header and then its
 * payload, reporting any error as a test failure.
 */
#include "ts_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "iptv/crc32.h"

namespace pkgtest {

void PutU8(Bytes& b, std::uint8_t v) { b.push_back(v); }
// Big-endian: high byte first; PutU32 is two such halves.
void PutU16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void PutU32(Bytes& b, std::uint32_t v) {
    PutU16(b, static_cast<std::uint16_t>(v >> 16));
    PutU16(b, static_cast<std::uint16_t>(v));
}

// Layout is tag, one length byte set to the body size, then the body.
Bytes Descriptor(std::uint8_t tag, std::string_view body) {
    Bytes b(2 + body.size());
    b[0] = tag;
    b[1] = static_cast<std::uint8_t>(body.size());
    std::copy(body.begin(), body.end(), b.begin() + 2);
    return b;
}

namespace {

// Unwritten payload bytes therefore stay 0xFF stuffing.
Packet Stuffed() {
    Packet p;
    p.fill(0xFF);
    return p;
}

}  // namespace

// section_length counts everything after the 3-byte header plus the 4 CRC bytes. For example, a
// 6-byte head gives 6 - 3 + 4 = 7. The 0xB0 sets the syntax and reserved bits, and the CRC is
// computed after the length is in place.
Bytes Seal(Bytes s) {
    const std::size_t length = s.size() - 3 + 4;
    s[1] = static_cast<std::uint8_t>(0xB0 | (length >> 8));
    s[2] = static_cast<std::uint8_t>(length);
    PutU32(s, iptv::Crc32Mpeg2(s));
    return s;
}

Bytes PatSection(std::uint16_t tsid, const std::vector<PatEntry>& entries, std::uint8_t version,
                 std::uint8_t sectNum, std::uint8_t lastSectNum) {
    Bytes s{0x00, 0, 0};
    PutU16(s, tsid);
    // 0xC1 sets the reserved bits and current_next_indicator; version_number occupies bits 1 to 5.
    PutU8(s, static_cast<std::uint8_t>(0xC1 | (version << 1)));
    PutU8(s, sectNum);
    PutU8(s, lastSectNum);
    for (const auto& e : entries) {
        PutU16(s, e.prog);
        // 0xE000 fills the three reserved bits above the 13-bit PID.
        PutU16(s, static_cast<std::uint16_t>(0xE000 | e.pid));
    }
    return Seal(std::move(s));
}

Bytes PmtSection(std::uint16_t prog, std::uint16_t pcrPid, const Bytes& progInfo,
                 const std::vector<PmtStream>& streams) {
    Bytes s{0x02, 0, 0};
    PutU16(s, prog);
    PutU8(s, 0xC1);
    PutU8(s, 0);
    PutU8(s, 0);
    PutU16(s, static_cast<std::uint16_t>(0xE000 | pcrPid));
    // Reserved bits 0xF000 sit above program_info_length.
    PutU16(s, static_cast<std::uint16_t>(0xF000 | progInfo.size()));
    s.insert(s.end(), progInfo.begin(), progInfo.end());
    for (const auto& es : streams) {
        PutU8(s, es.type);
        PutU16(s, static_cast<std::uint16_t>(0xE000 | es.pid));
        PutU16(s, static_cast<std::uint16_t>(0xF000 | es.descr.size()));
        s.insert(s.end(), es.descr.begin(), es.descr.end());
    }
    return Seal(std::move(s));
}

// Byte 1 holds PUSI (0x40) and the PID's top bits; byte 3 holds adaptation_field_control in bits
// 4-5 and the continuity counter in the low nibble.
Packet HeaderOnly(std::uint16_t pid, bool pusi, std::uint8_t afc, std::uint8_t cc) {
    Packet p = Stuffed();
    p[0] = iptv::kSyncByte;
    p[1] = static_cast<std::uint8_t>((pusi ? 0x40 : 0) | (pid >> 8));
    p[2] = static_cast<std::uint8_t>(pid);
    p[3] = static_cast<std::uint8_t>((afc << 4) | (cc & 0x0F));
    return p;
}

// With no descriptors this PMT is 21 bytes. For size 184, bodies of 100 and 59 are added (102 + 61
// bytes). A size leaving exactly 1 spare byte cannot be reached.
Bytes PmtOfSize(std::size_t size) {
    Bytes descr;
    while (descr.size() + 21 + 2 <= size) {
        const std::size_t body = std::min<std::size_t>(size - 21 - descr.size() - 2, 100);
        const Bytes d = Descriptor(0x0A, std::string(body, 'x'));
        descr.insert(descr.end(), d.begin(), d.end());
    }
    Bytes s = PmtSection(1, 0x101, descr, {{0x1B, 0x101, {}}});
    EXPECT_EQ(s.size(), size) << "PmtOfSize cannot make that size";
    return s;
}

std::vector<Packet> Carry(std::uint16_t pid, const std::vector<Bytes>& sections, bool ownPacket) {
    std::vector<Packet> out;
    Packet p{};
    bool open = false, hasPointer = false;
    std::size_t used = 0;  // payload bytes used in p
    std::uint8_t cc = 0;
    auto close = [&] {
        if (open) out.push_back(p);  // the rest is already 0xFF
        open = false;
    };
    auto start = [&](bool pusi) {
        close();
        p = HeaderOnly(pid, pusi, 1, cc++);
        open = true;
        hasPointer = pusi;
        used = pusi ? 1 : 0;
        if (pusi) p[4] = 0;
    };
    for (const Bytes& s : sections) {
        const std::size_t room = open ? 184 - used : 0;
        // A section needs a fresh packet when the current one is full, or when fewer than 2 bytes
        // are left and a pointer_field would still have to be inserted.
        if (ownPacket || room < (hasPointer ? 1u : 2u)) {
            start(true);
        } else if (!hasPointer) {
            // The section begins in a packet that so far only continued one: add the pointer.
            const auto at = p.begin() + 4;
            // Existing continuation bytes move right by one so pointer_field can go first; its
            // value is their count.
            std::copy_backward(at, at + static_cast<std::ptrdiff_t>(used),
                               at + static_cast<std::ptrdiff_t>(used) + 1);
            p[1] |= 0x40;
            p[4] = static_cast<std::uint8_t>(used++);
            hasPointer = true;
        }
        for (std::uint8_t b : s) {
            // Continuation packets get no PUSI and no pointer_field; cc counts up per packet from
            // 0.
            if (used == 184) start(false);
            p[4 + used++] = b;
        }
    }
    close();
    return out;
}

ExactBytes::ExactBytes(const Bytes& b) : p_(new std::uint8_t[b.size()]), n_(b.size()) {
    std::copy(b.begin(), b.end(), p_.get());
}

// The object is returned even when decoding fails.
std::unique_ptr<Decoded> DecodeOk(const Packet& p) {
    auto d = std::make_unique<Decoded>();
    EXPECT_FALSE(d->head.Decode(p)) << "header";
    EXPECT_FALSE(d->pack.Decode(d->head, p)) << "packet";
    return d;
}

}  // namespace pkgtest
