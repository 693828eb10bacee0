// Sections carried over packets the way head-ends send them, built byte by byte and fed to the
// section assembler packet by packet.
#include "psi/section_assembler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "iptv/crc32.h"
#include "ts_fixture.h"

namespace pkgtest {
namespace {

using psi::SectionResult;
constexpr std::uint16_t kPid = 0x100;

// One section as the callback saw it, with its bytes copied so the list can be compared after Push
// returns.
struct Got {
    SectionResult result;
    std::uint8_t tableId;
    Bytes bytes;
    bool operator==(const Got&) const = default;
};

// Lets gtest print a Got in failure messages without dumping every byte.
std::ostream& operator<<(std::ostream& os, const Got& g) {
    return os << "{result " << int(g.result) << ", table " << int(g.tableId) << ", "
              << g.bytes.size() << " bytes}";
}

// A fresh assembler for each call, which records every section handed out in order; 13 is the
// default smallest section_length accepted.
std::vector<Got> Assemble(const std::vector<Packet>& packets, std::uint16_t minLength = 13) {
    psi::SectionAssembler a(minLength);
    std::vector<Got> got;
    for (const Packet& p : packets) {
        auto d = DecodeOk(p);
        a.Push(d->head, d->pack, [&](const psi::Section& s) {
            got.push_back({s.result, s.tableId, Bytes(s.bytes.begin(), s.bytes.end())});
        });
    }
    return got;
}

// The table id is taken from the section's first byte; Bad results carry no bytes and default to
// table id 0x02.
Got Good(const Bytes& s) { return {SectionResult::Good, s[0], s}; }
Got Bad(SectionResult r, std::uint8_t tableId = 0x02) { return {r, tableId, {}}; }

struct Case {
    std::string name;
    std::function<std::vector<Packet>()> packets;
    std::vector<Got> want;
};

// A small PMT with two streams, small enough to fit into a single packet.
const Bytes kSmall = PmtSection(1, 0x101, {}, {{0x1B, 0x101, {}}, {0x03, 0x102, {}}});
const Bytes kLong = PmtOfSize(600);      // 4 packets
const Bytes kLongest = PmtOfSize(1024);  // section_length 1021: 6 packets

TEST(SectionAssembler, PutsSectionsTogether) {
    // One bit changed inside kLong's body and one in kSmall's CRC_32; in both cases the section
    // still comes out whole, marked CrcError.
    Bytes flipped = kLong;
    flipped[300] ^= 0x04;
    Bytes crcFlipped = kSmall;
    crcFlipped.back() ^= 0x01;

    const Case cases[] = {
        {"one section in one packet", [] { return Carry(kPid, {kSmall}); }, {Good(kSmall)}},
        {"split over 4 packets", [] { return Carry(kPid, {kLong}); }, {Good(kLong)}},
        {"1021 bytes of section_length over 6 packets",
         [] {
             auto p = Carry(kPid, {kLongest});
             EXPECT_EQ(p.size(), 6u);
             return p;
         },
         {Good(kLongest)}},
        {"two sections in one packet, then stuffing",
         [] {
             return Carry(kPid, {kSmall, kSmall});
         },
         {Good(kSmall), Good(kSmall)}},
        {"pointer_field > 0: a section ends where the next begins",
         [] {
             auto p = Carry(kPid, {kLong, kSmall});
             // Byte 4 is the pointer_field of the last packet; above zero means kLong's tail comes
             // first, with kSmall starting after it.
             EXPECT_GT(p.back()[4], 0);
             return p;
         },
         {Good(kLong), Good(kSmall)}},
        {"header split across two packets",
         [] {
             Bytes pad = PmtOfSize(182);  // leaves two bytes of the first packet for the next
             return Carry(kPid, {pad, kLong});
         },
         {Good(PmtOfSize(182)), Good(kLong)}},
        {"one bit flipped",
         [=] { return Carry(kPid, {flipped}); },
         {{SectionResult::CrcError, 2, flipped}}},
        {"CRC_32 one bit off",
         [=] { return Carry(kPid, {crcFlipped}); },
         {{SectionResult::CrcError, 2, crcFlipped}}},
        {"lost continuation packet drops the section, the next one is whole",
         [] {
             // Removing packet 2 leaves a continuity gap; kLong comes out as Lost with no bytes,
             // while kSmall, which starts later, stays whole.
             auto p = Carry(kPid, {kLong, kSmall}, true);
             p.erase(p.begin() + 2);
             return p;
         },
         {Bad(SectionResult::Lost), Good(kSmall)}},
        {"a new start before the end cuts the section",
         [] {
             auto p = Carry(kPid, {kLong});
             auto next = Carry(kPid, {kSmall});
             // 0x10 is a payload-only header with counter 2, so the new section start directly
             // follows packet 1.
             next[0][3] = static_cast<std::uint8_t>(0x10 | 2);  // follows packet 1 without a gap
             return std::vector<Packet>{p[0], p[1], next[0]};
         },
         {Bad(SectionResult::Lost), Good(kSmall)}},
        {"transport error in the middle",
         [] {
             auto p = Carry(kPid, {kLong, kSmall}, true);
             // The top bit of byte 1 is transport_error_indicator; this marks packet 1, which lies
             // inside kLong.
             p[1][1] |= 0x80;
             return p;
         },
         {Bad(SectionResult::TransportError), Good(kSmall)}},
        {"transport error on a packet that starts a section",
         [] {
             auto p = Carry(kPid, {kSmall});
             // When the starting packet itself is in error, its first byte is not taken as a table
             // id.
             p[0][1] |= 0x80;
             return p;
         },
         {Bad(SectionResult::TransportError, psi::kUnknownTableId)}},
        {"a duplicate packet is taken once",
         [] {
             auto p = Carry(kPid, {kLong});
             // The copy keeps packet 1's counter, so it must be recognised as a duplicate and
             // ignored.
             p.insert(p.begin() + 2, p[1]);
             return p;
         },
         {Good(kLong)}},
        {"adaptation-only packet in between",
         [] {
             auto p = Carry(kPid, {kLong});
             // A packet that is only an adaptation field keeps the previous counter, because the
             // counter only advances with a payload.
             Packet af = HeaderOnly(kPid, false, 2, p[1][3] & 0x0F);
             // adaptation_field_length 183 fills the packet: 4 header bytes + 1 length byte + 183
             // = 188.
             af[4] = 183;
             p.insert(p.begin() + 2, af);
             return p;
         },
         {Good(kLong)}},
        {"joined in the middle of a section",
         [] {
             auto p = Carry(kPid, {kLong, kSmall}, true);
             // Joining with packets 0 and 1 missing, the continuation of kLong is dropped without
             // being reported.
             p.erase(p.begin(), p.begin() + 2);
             return p;
         },
         {Good(kSmall)}},
        {"section_length above 1021",
         [] {
             Bytes big = kSmall;
             big[1] = 0xB3;  // 0x3FE
             big[2] = 0xFE;
             auto p = Carry(kPid, {big});
             auto next = Carry(kPid, {kSmall});
             // Payload-only with counter 1, so the appended packet follows on without a gap.
             next[0][3] = 0x11;
             p.push_back(next[0]);
             return p;
         },
         {Bad(SectionResult::TooLong), Good(kSmall)}},
        {"pointer_field out of the packet",
         [] {
             auto p = Carry(kPid, {kLong}, true);
             // A pointer_field of 0xFF points past the payload, and setting payload_unit_start
             // (0x40) makes byte 4 be read as that pointer.
             p[2][4] = 0xFF;
             p[2][1] |= 0x40;
             return p;
         },
         {Bad(SectionResult::Lost)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Assemble(c.packets()), c.want);
    }
}

// Every section_length below the minimum, each followed by a good section in the same packet.
TEST(SectionAssembler, ShortSectionsAreReportedAndSkipped) {
    // Lengths 0 through 12 all fall below the default minimum of 13. Each must be reported, then
    // skipped by exactly its declared length, so that kSmall is still found after it.
    for (std::uint16_t length = 0; length < 13; ++length) {
        SCOPED_TRACE(length);
        // Table id 0x02, 0xB0 in the high bits of the length bytes, the declared length, and then
        // zeros.
        Bytes tiny(3 + length, 0x00);
        tiny[0] = 0x02;
        tiny[1] = 0xB0;
        tiny[2] = static_cast<std::uint8_t>(length);
        EXPECT_EQ(Assemble(Carry(kPid, {tiny, kSmall})),
                  (std::vector<Got>{Bad(SectionResult::TooShort), Good(kSmall)}));
    }
    const Bytes pat = PatSection(1, {});  // length 9, the PAT's minimum
    // A minimum of 9 lets a PAT with no programmes through, which the default 13 would reject.
    EXPECT_EQ(Assemble(Carry(kPid, {pat}), 9), std::vector<Got>{Good(pat)});
}

// A packet that held one good section alone, sent again with the next counter: the same
// section is handed out, marked as repeated; anything else is taken apart afresh.
TEST(SectionAssembler, RepeatedSoleSectionIsMarked) {
    const Packet one = Carry(kPid, {kSmall}).front();
    const Packet two = Carry(kPid, {kSmall, kSmall}).front();
    // Writes a payload-only header byte carrying the given counter.
    auto withCounter = [](Packet p, std::uint8_t cc) {
        p[3] = static_cast<std::uint8_t>(0x10 | cc);
        return p;
    };
    struct Step {
        Packet packet;
        std::vector<bool> repeated;  // one per section handed out
    };
    // Only the same single-section packet at the next counter is marked; the gap from 2 to 5, or
    // any two-section packet, starts over, so 8 is fresh and 9 is marked again.
    const Step steps[] = {
        {withCounter(one, 0), {false}},
        {withCounter(one, 1), {true}},
        {withCounter(one, 2), {true}},
        {withCounter(one, 5), {false}},  // after a gap
        {withCounter(two, 6), {false, false}},
        {withCounter(two, 7), {false, false}},  // two sections: never marked
        {withCounter(one, 8), {false}},
        {withCounter(one, 9), {true}},
    };
    psi::SectionAssembler a(13);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        auto d = DecodeOk(steps[i].packet);
        std::vector<bool> repeated;
        a.Push(d->head, d->pack, [&](const psi::Section& s) {
            EXPECT_EQ(s.result, SectionResult::Good);
            EXPECT_EQ(Bytes(s.bytes.begin(), s.bytes.end()), kSmall);
            repeated.push_back(s.repeated);
        });
        EXPECT_EQ(repeated, steps[i].repeated);
    }
}

// Once Reset follows packet 0, the rest are continuations with no start, so nothing is handed out,
// not even Lost.
TEST(SectionAssembler, ResetForgetsTheSectionInProgress) {
    const auto p = Carry(kPid, {kLong});
    psi::SectionAssembler a(13);
    int sections = 0;
    auto count = [&](const psi::Section&) { ++sections; };
    auto d = DecodeOk(p[0]);
    a.Push(d->head, d->pack, count);
    a.Reset();
    for (std::size_t i = 1; i < p.size(); ++i) {
        d = DecodeOk(p[i]);
        a.Push(d->head, d->pack, count);
    }
    EXPECT_EQ(sections, 0);
}

}  // namespace
}  // namespace pkgtest

namespace pkgtest {
namespace {

// The check value of CRC-32/MPEG-2, and lengths around the four-byte steps of the computation:
// a section with its own CRC_32 appended always checks to zero.
TEST(Crc32Mpeg2, CheckValueAndSealedSections) {
    const std::string check = "123456789";
    // 0x0376E6E7 is the published check value of CRC-32/MPEG-2 over "123456789".
    EXPECT_EQ(iptv::Crc32Mpeg2({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}),
              0x0376E6E7u);
    // On empty input the result is the initial value, since this variant applies no final XOR.
    EXPECT_EQ(iptv::Crc32Mpeg2({}), 0xFFFFFFFFu);
    // Section bodies of 3 to 11 bytes, so sealing them covers every remainder of the four-byte
    // steps.
    for (std::size_t n = 3; n < 12; ++n) {
        Bytes s(n, 0x5A);
        s[0] = 0x02;
        EXPECT_EQ(iptv::Crc32Mpeg2(Seal(s)), 0u) << n;
    }
}

}  // namespace
}  // namespace pkgtest
