// Tables as head-ends send them, fed to the stream object packet by packet: sections over
// several packets, PATs of several sections, damaged sections, several programmes, and
// packets with the reserved adaptation_field_control.
#include "offline_stream.h"
#include "tablepmt/mpegts_pmt.h"
#include "ts_fixture.h"

namespace {

using namespace streamtest;
using pkgtest::Bytes;
using pkgtest::Carry;
using pkgtest::PatSection;
using pkgtest::PmtSection;
using Tables = OfflineStream;
constexpr std::uint16_t kPmt = 0x100, kVideo = 0x101, kAudio = 0x102;

void feedAll(FedStream& t, const std::vector<pkgtest::Packet>& packets) {
    for (const auto& p : packets) t.feed(p);
}

std::string pmtText(const Bytes& section) {
    return tablepmt::NewMpegTblPMT(section).first->String();
}

// A PMT spread over 2 to 6 packets, alone or behind another section of its PID.
TEST_F(Tables, PmtOverSeveralPacketsIsTaken) {
    Bytes privateSection = {0xC0, 0, 0, 0x00, 0x01, 0xC1, 0, 0};
    privateSection.resize(197, 0x5A);
    privateSection = pkgtest::Seal(privateSection);  // 201 bytes: ends in the second packet
    struct Case {
        std::size_t size;
        bool behindAnother;  // a private section first, so the PMT starts at a pointer_field > 0
        std::size_t packets;
    };
    for (const Case c :
         {Case{184, false, 2}, Case{600, false, 4}, Case{1024, false, 6}, Case{400, true, 4}}) {
        SCOPED_TRACE(c.size);
        FedStream t;
        t.patWith(1, kPmt);
        const Bytes pmt = pkgtest::PmtOfSize(c.size);
        std::vector<Bytes> sections = {pmt};
        if (c.behindAnother) sections.insert(sections.begin(), privateSection);
        const auto packets = Carry(kPmt, sections);
        ASSERT_EQ(packets.size(), c.packets);
        if (c.behindAnother) {
            ASSERT_GT(packets[1][4], 0);  // the PMT starts behind a pointer_field > 0
        }
        feedAll(t, packets);

        EXPECT_EQ(t.s.Status(), stream::kStatusAnalysing);
        const auto pmts = t.s.TablePMT.Load();
        ASSERT_EQ(pmts->size(), 1u);
        EXPECT_EQ(pmts->front()->String(), pmtText(pmt));
        EXPECT_EQ(t.s.ElemStream.PIDIdx(0), 0x101);
        if (c.behindAnother) {
            EXPECT_EQ(t.s.LastError().Message(), "packet is not PMT table err id table");
        }
    }
}

// Three sections: the table is taken only once all are there, rendered in section_number
// order; the same sections again change nothing; a new version is taken once complete, the
// old table staying in force until then.
TEST_F(Tables, PatOfSeveralSectionsIsGatheredFirst) {
    const auto patV = [](std::uint8_t version, std::uint8_t n) {
        return PatSection(
            7, {{static_cast<std::uint16_t>(n + 1), static_cast<std::uint16_t>(0x100 * (n + 1))}},
            version, n, 2);
    };
    const std::vector<Bytes> v0 = {patV(0, 0), patV(0, 1), patV(0, 2)};
    feedAll(*this, Carry(0, {v0[2], v0[0]}));
    EXPECT_EQ(s.Status(), stream::kStatusJoined);
    EXPECT_FALSE(s.TablePAT.Load());
    feedAll(*this, Carry(0, {v0[1]}));
    ASSERT_EQ(s.Status(), stream::kStatusWaitPMT);
    const auto pat = s.TablePAT.Load();
    ASSERT_TRUE(pat);
    std::string text;
    for (const Bytes& b : v0) text += tablepat::NewMpegTblPAT(b).first->String();
    EXPECT_EQ(pat->String(), text);
    EXPECT_EQ(s.WaitPmtPid.PIDs(), (std::vector<std::uint16_t>{0x100, 0x200, 0x300}));

    feed(pmt(0x200, {{0x1B, 0x201}}));
    ASSERT_EQ(s.Status(), stream::kStatusAnalysing);
    video(0x201, 3);
    feedAll(*this, Carry(0, v0, true));  // the table in force, sent again
    EXPECT_EQ(s.TablePAT.Load(), pat);
    EXPECT_EQ(s.Status(), stream::kStatusAnalysing);

    feedAll(*this, Carry(0, {patV(1, 0), patV(1, 2)}));
    EXPECT_EQ(s.Status(), stream::kStatusAnalysing);
    EXPECT_EQ(s.TablePAT.Load(), pat);
    video(0x201, 2);
    EXPECT_EQ(s.ElemStream.ESIdx(0)->Pkt.InfPkt(), 5u);
    feedAll(*this, Carry(0, {patV(1, 1)}));
    EXPECT_EQ(s.Status(), stream::kStatusWaitPMT);
    EXPECT_EQ(s.TablePAT.Load()->Sections.front().VerNum, 1);
}

// A damaged PAT changes nothing while analysing: no rebuild, the counts go on, LastError says
// what was wrong.
TEST_F(Tables, DamagedPatIsIgnored) {
    Bytes flipped = PatSection(1, {{1, kPmt}});
    flipped[10] ^= 0x04;  // names PMT PID 0x500, with the CRC_32 of 0x100
    Bytes tooShort = pkgtest::Seal({0x00, 0, 0, 0x00, 0x01, 0xC1});  // section_length 7
    Bytes tooLong = PatSection(1, {{1, kPmt}});
    tooLong[1] = 0xB3;
    tooLong[2] = 0xFE;
    std::vector<pkgtest::Packet> tei = Carry(0, {PatSection(2, {{1, 0x200}})});
    tei[0][1] |= 0x80;
    // The first packet of a two-packet PAT, then the PAT in force: the first is cut short.
    std::vector<pkgtest::PatEntry> many;
    for (std::uint16_t i = 1; i <= 60; ++i)
        many.push_back({i, static_cast<std::uint16_t>(0x1000 + i)});
    const std::vector<pkgtest::Packet> cut = {Carry(0, {PatSection(3, many)}).front(),
                                              Carry(0, {PatSection(1, {{1, kPmt}})}).front()};

    struct Case {
        const char* name;
        std::vector<pkgtest::Packet> packets;
        const char* error;
    };
    const Case cases[] = {
        {"one bit flipped", Carry(0, {flipped}), "PAT section CRC error"},
        {"section_length below 9", Carry(0, {tooShort}), "PAT section length below 9"},
        {"section_length above 1021", Carry(0, {tooLong}), "PAT section length above 1021"},
        {"transport error", tei, "PAT section with transport error"},
        {"continuation lost", cut, "PAT section cut short by a lost packet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FedStream t;
        t.patWith(1, kPmt);
        t.pmtWithVideo(kPmt, kVideo);
        const auto pat = t.s.TablePAT.Load();
        t.video(kVideo, 2);
        feedAll(t, c.packets);
        t.video(kVideo, 2);
        EXPECT_EQ(t.s.Status(), stream::kStatusAnalysing);
        EXPECT_EQ(t.s.TablePAT.Load(), pat);
        EXPECT_EQ(t.s.ElemStream.ESIdx(0)->Pkt.InfPkt(), 4u);
        EXPECT_EQ(t.s.StreamStatus.CountPkt.InfErr(), 0u);
        EXPECT_EQ(t.s.LastError().Message(), c.error);
    }
}

// A damaged PMT is not taken; its PID stays awaited and the next good one is.
TEST_F(Tables, DamagedPmtIsIgnored) {
    const Bytes good = PmtSection(1, kVideo, {}, {{0x1B, kVideo, {}}, {0x0F, kAudio, {}}});
    Bytes staleCrc = good;
    staleCrc[12] = 0x0F;  // the video entry's stream_type turned into audio
    std::vector<pkgtest::Packet> tei = Carry(kPmt, {good});
    tei[0][1] |= 0x80;

    struct Case {
        std::string name;
        std::vector<pkgtest::Packet> packets;
        const char* error;
    };
    std::vector<Case> cases = {
        {"stream type changed, CRC stale", Carry(kPmt, {staleCrc}), "PMT section CRC error"},
        {"transport error", tei, "PMT section with transport error"},
    };
    for (std::uint8_t length = 1; length < 13; ++length) {
        Bytes tiny(3 + length, 0);
        tiny[0] = 0x02;
        tiny[1] = 0xB0;
        tiny[2] = length;
        cases.push_back({"section_length " + std::to_string(length), Carry(kPmt, {tiny}),
                         "PMT section length below 13"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FedStream t;
        t.patWith(1, kPmt);
        feedAll(t, c.packets);
        EXPECT_EQ(t.s.Status(), stream::kStatusWaitPMT);
        EXPECT_TRUE(t.s.WaitPmtPid.IsActive(kPmt));
        EXPECT_EQ(t.s.LastError().Message(), c.error);
        feedAll(t, Carry(kPmt, {good}));
        EXPECT_EQ(t.s.Status(), stream::kStatusAnalysing);
    }
}

// A multi-programme stream whose radio programme's PMT comes first: the engine waits for the
// others; the programme with video is analysed and its PMT comes first in TablePMT. Only when
// every programme has shown a PMT without video does the test fail.
TEST_F(Tables, RadioProgrammesWaitForTheOthers) {
    const Bytes pat = PatSection(1, {{0, 0x10}, {2, 0x300}, {3, 0x400}, {1, kPmt}, {4, 0x400}});
    const Bytes radio2 = PmtSection(2, 0x301, {}, {{0x03, 0x301, {}}});
    const Bytes radio3 = PmtSection(3, 0x401, {}, {{0x0F, 0x401, {}}});
    const Bytes tv = PmtSection(1, kVideo, {}, {{0x1B, kVideo, {}}, {0x0F, kAudio, {}}});

    feedAll(*this, Carry(0, {pat}));
    EXPECT_EQ(s.WaitPmtPid.PIDs(), (std::vector<std::uint16_t>{0x300, 0x400, kPmt}));
    feedAll(*this, Carry(0x300, {radio2}));
    EXPECT_EQ(s.Status(), stream::kStatusWaitPMT);
    feedAll(*this, Carry(kPmt, {tv}));
    ASSERT_EQ(s.Status(), stream::kStatusAnalysing);
    const auto pmts = s.TablePMT.Load();
    ASSERT_EQ(pmts->size(), 2u);
    EXPECT_EQ(pmts->at(0)->String(), pmtText(tv));
    EXPECT_EQ(pmts->at(1)->String(), pmtText(radio2));
    feedAll(*this, Carry(0x400, {radio3}));  // too late: the analysis is on
    EXPECT_EQ(s.TablePMT.Load()->size(), 2u);

    FedStream radioOnly;
    feedAll(radioOnly, Carry(0, {PatSection(1, {{2, 0x300}, {3, 0x400}})}));
    feedAll(radioOnly, Carry(0x300, {radio2}));
    EXPECT_EQ(radioOnly.s.Status(), stream::kStatusWaitPMT);
    feedAll(radioOnly, Carry(0x400, {radio3}));
    EXPECT_EQ(radioOnly.s.Status(), stream::kStatusFailed);
    EXPECT_EQ(radioOnly.s.TablePMT.Load()->size(), 2u);
}

// Packets with adaptation_field_control 00 are dropped before anything counts them.
TEST_F(Tables, ReservedAdaptationFieldControlIsDiscarded) {
    patWith(1, kPmt);
    pmtWithVideo(kPmt, kVideo);
    const std::uint64_t before = s.StreamStatus.CountPkt.InfPkt();
    for (std::uint8_t cc = 0; cc < 8; ++cc) {
        feed(es(kVideo, cc));
        feed(pkgtest::HeaderOnly(kVideo, false, 0, static_cast<std::uint8_t>(cc + 5)));
        feed(pkgtest::HeaderOnly(0, true, 0, cc));
    }
    EXPECT_EQ(s.StreamStatus.CountPkt.InfPkt() - before, 8u);
    EXPECT_EQ(s.ElemStream.ESIdx(0)->Pkt.InfPkt(), 8u);
    EXPECT_EQ(s.StreamStatus.CountPkt.InfErr(), 0u);
    EXPECT_FALSE(s.LastError());
}

}  // namespace
