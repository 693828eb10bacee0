/*
 * Tests the MPEG-TS packet decoders on 188-byte packets: MpegTSHead::Decode splits the four header
 * bytes and checks the adaptation field length, and MpegTSPacket::Decode, given a decoded header,
 * exposes spans for the bytes after the header, the adaptation field and the section behind the
 * pointer field. An iptv::Error is true on failure, and its Message() is empty on success.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "iptv/mpegts_head.h"
#include "mptspack/mpegts_packet.h"
#include "ts_fixture.h"

namespace pkgtest {
namespace {

// A packet whose every byte differs from its neighbours, so a view that is off by one
// compares unequal; `lead` overwrites the first bytes.
Packet Patterned(std::vector<std::uint8_t> lead) {
    Packet p;
    // Byte i holds i; all 188 indexes fit a byte, so no two bytes repeat.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i);
    std::copy(lead.begin(), lead.end(), p.begin());
    return p;
}

std::vector<std::uint8_t> Tail(const Packet& p, std::size_t from, std::size_t n) {
    return {p.begin() + static_cast<std::ptrdiff_t>(from),
            p.begin() + static_cast<std::ptrdiff_t>(from + n)};
}

std::vector<std::uint8_t> Vec(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

struct HeadCase {
    const char* name;
    std::vector<std::uint8_t> lead;  // bytes 0..4
    std::string err;                 // empty: decodes
    bool tei = false, pusi = false, tp = false;
    std::uint16_t pid = 0;
    std::uint8_t tsc = 0;
    bool afc = false, payload = false;
    std::uint8_t counter = 0;
};

TEST(MpegTSHeadDecode, FieldsAndFailures) {
    // Worked case: bytes 01 00 give PID 0x100, and F5 splits into TSC 3, adaptation field and
    // payload bits set, counter 5. An adaptation field length up to 183 fits the 184 bytes after
    // the header together with its own length byte; 184 and above are refused, with or without
    // payload.
    const HeadCase cases[] = {
        {"pat start", {0x47, 0x40, 0x00, 0x10}, "", false, true, false, 0, 0, false, true, 0},
        {"pid 8191 no flags", {0x47, 0x1F, 0xFF, 0x10}, "", false, false, false, 8191, 0, false, true, 0},
        {"pid 8191 all flags", {0x47, 0xFF, 0xFF, 0x10}, "", true, true, true, 8191, 0, false, true, 0},
        {"tsc afc payload counter", {0x47, 0x01, 0x00, 0xF5, 0x00}, "", false, false, false, 0x100, 3, true, true, 5},
        {"afc length 183", {0x47, 0x00, 0x21, 0x3A, 183}, "", false, false, false, 0x21, 0, true, true, 10},
        {"afc only length 183", {0x47, 0x00, 0x21, 0x2F, 183}, "", false, false, false, 0x21, 0, true, false, 15},
        {"afc clear ignores byte 4", {0x47, 0x00, 0x21, 0x10, 0xFF}, "", false, false, false, 0x21, 0, false, true, 0},
        {"afc length 184", {0x47, 0x00, 0x21, 0x30, 184}, "error in afc length"},
        {"afc length 255", {0x47, 0x00, 0x21, 0x20, 255}, "error in afc length"},
        {"no sync", {0x46, 0x40, 0x00, 0x10}, "is not MPEGTS packet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Packet p = Patterned(c.lead);
        iptv::MpegTSHead h;
        const iptv::Error err = h.Decode(p);
        EXPECT_EQ(err.Message(), c.err);
        if (!c.err.empty()) continue;
        EXPECT_EQ(h.SyncByte, 0x47);
        EXPECT_EQ(h.TEI, c.tei);
        EXPECT_EQ(h.PUSI, c.pusi);
        EXPECT_EQ(h.Tp, c.tp);
        EXPECT_EQ(h.PID, c.pid);
        EXPECT_EQ(h.TSC, c.tsc);
        EXPECT_EQ(h.AFC, c.afc);
        EXPECT_EQ(h.Payload, c.payload);
        EXPECT_EQ(h.Counter, c.counter);
    }
}

TEST(MpegTSHeadDecode, WrongLengthNamesTheLength) {
    // Any length but 188 is refused, including 376, two whole packets.
    for (std::size_t n : {0u, 1u, 187u, 189u, 376u}) {
        std::vector<std::uint8_t> bytes(n, 0x47);
        iptv::MpegTSHead h;
        EXPECT_EQ(h.Decode(bytes).Message(), "wrong MPEGTS packet length " + std::to_string(n));
    }
}

TEST(MpegTSHeadDecode, FailureClearsTheFieldsOfTheLastPacket) {
    iptv::MpegTSHead h;
    // A header with every flag and the largest PID comes first, so any field left over from it
    // would show after the failed decode.
    ASSERT_FALSE(h.Decode(Patterned({0x47, 0xFF, 0xFF, 0xFF, 0x00})));
    std::vector<std::uint8_t> shortPacket(187, 0x47);
    ASSERT_TRUE(h.Decode(shortPacket));
    EXPECT_FALSE(h.TEI || h.PUSI || h.Tp || h.AFC || h.Payload);
    EXPECT_EQ(h.PID, 0);
    EXPECT_EQ(h.TSC, 0);
    EXPECT_EQ(h.Counter, 0);
}

struct PacketCase {
    const char* name;
    std::vector<std::uint8_t> lead;
    bool isAfc;
    std::uint8_t afcLength;
    std::size_t afcFrom, afcLen;  // adaptation field bytes as packet offsets
    std::size_t secFrom;          // first section byte as packet offset; 188: no section
    bool mayFail = false;         // the packet has no valid section: an error is allowed
    std::size_t pokeAt = 0;       // one more byte to set beyond `lead`, when not 0
    std::uint8_t poke = 0;
};

// Every case is decoded into a record that has just held a packet with an adaptation field
// and a section, so stale views and flags show up.
TEST(MpegTSPacketDecode, Views) {
    // Trace for afc 7 then pointer 3: the length byte at 4 covers bytes 5 to 11, the pointer at 12
    // skips 3 bytes, so the section starts at 16. A pointer reaching exactly 188 gives an empty
    // section; one byte more, or an adaptation field leaving no room for the pointer, may fail.
    const PacketCase cases[] = {
        {"section behind zero pointer", {0x47, 0x40, 0x00, 0x10, 0x00}, false, 0, 0, 0, 5},
        {"afc 7 then pointer 3", {0x47, 0x40, 0x00, 0x30, 7, 1, 2, 3, 4, 5, 6, 7, 3}, true, 7, 5, 7, 16},
        {"afc 0 then pointer 0", {0x47, 0x40, 0x00, 0x30, 0, 0}, true, 0, 0, 0, 6},
        {"payload without pusi", {0x47, 0x00, 0x64, 0x10, 0x00}, false, 0, 0, 0, 188},
        {"pusi without payload", {0x47, 0x40, 0x64, 0x20, 183}, true, 183, 5, 183, 188},
        {"pointer to the end", {0x47, 0x40, 0x00, 0x10, 183}, false, 0, 0, 0, 188},
        {"afc 100 pointer to the end", {0x47, 0x40, 0x00, 0x30, 100}, true, 100, 5, 100, 188, false, 105, 82},
        {"afc fills payload area", {0x47, 0x40, 0x00, 0x30, 183}, true, 183, 5, 183, 188, true},
        {"pointer past the end", {0x47, 0x40, 0x00, 0x10, 200}, false, 0, 0, 0, 188, true},
        {"afc 100 pointer past the end", {0x47, 0x40, 0x00, 0x30, 100}, true, 100, 5, 100, 188, true, 105, 83},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Packet p = Patterned(c.lead);
        // Sets the pointer byte behind a 100-byte adaptation field: 106 + 82 ends at 188, while
        // 106 + 83 ends one past it.
        if (c.pokeAt != 0) p[c.pokeAt] = c.poke;

        // Start from a record holding an adaptation field and a section, so a view or flag the new
        // decode forgets keeps stale values.
        auto d = DecodeOk(Patterned({0x47, 0x40, 0x00, 0x30, 7, 0, 0, 0, 0, 0, 0, 0, 0}));
        ASSERT_FALSE(d->head.Decode(p));
        if (const auto err = d->pack.Decode(d->head, p)) {
            EXPECT_TRUE(c.mayFail) << err.Message();
            continue;
        }
        // The packet refers to the header it was decoded with rather than holding its own.
        EXPECT_EQ(d->pack.Header, &d->head);
        // DataB always spans bytes 4 to 187, whatever the adaptation field holds.
        EXPECT_EQ(Vec(d->pack.DataB()), Tail(p, 4, 184));
        EXPECT_EQ(d->pack.IsAFC, c.isAfc);
        EXPECT_EQ(d->pack.IsPayload, d->head.Payload);
        EXPECT_EQ(d->pack.AFClength, c.afcLength);
        EXPECT_EQ(Vec(d->pack.AdaptationField()), Tail(p, c.afcFrom, c.afcLen));
        EXPECT_EQ(Vec(d->pack.Data()), Tail(p, c.secFrom, 188 - c.secFrom));
    }
}

TEST(MpegTSPacketDecode, NoSyncByteLeavesTheRecordAsItWas) {
    const Packet first = Patterned({0x47, 0x40, 0x00, 0x30, 7, 0, 0, 0, 0, 0, 0, 0, 0});
    auto d = DecodeOk(first);
    const auto section = Vec(d->pack.Data());

    // Never decoded, and the packet decoder refuses it with "no sync byte".
    iptv::MpegTSHead never;  // a header record that decoded nothing yet
    const Packet other = Patterned({0x47, 0x00, 0x64, 0x10});
    EXPECT_EQ(d->pack.Decode(never, other).Message(), "no sync byte");
    // The refusal leaves the header pointer, flags, length and every view as the first decode set
    // them.
    EXPECT_EQ(d->pack.Header, &d->head);
    EXPECT_TRUE(d->pack.IsAFC);
    EXPECT_EQ(d->pack.AFClength, 7);
    EXPECT_EQ(Vec(d->pack.DataB()), Tail(first, 4, 184));
    EXPECT_EQ(Vec(d->pack.Data()), section);
}

}  // namespace
}  // namespace pkgtest
