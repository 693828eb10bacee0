/*
 * Tests the transport stream generator by capturing what it emits and decoding it. Generate
 * returns a Capture of datagrams and parsed packets and can fill the generator's Stats, and the
 * tests compare the wire against those Stats. Capture::OfPid selects one PID's packets in stream
 * order, and counterSteps and the fault tables index into that order. The cases cover the clean
 * stream's layout and tables, repeatability, datagram sizes, where each fault lands and what it
 * does to the counted and missing figures, table variants, and which configurations Validate
 * rejects.
 */
#include "tsgen/generator.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "stream_capture.h"

namespace {

using tsgentest::Capture;
using tsgentest::Generate;
using tsgentest::Packet;

// The default programme's PIDs as the tests expect them on the wire; kNull is the null packet PID.
constexpr std::uint16_t kPat = 0, kPmt = 0x100, kVideo = 0x101, kAudio = 0x102, kNull = 0x1FFF;

// psiEvery = 500 puts a PAT at packets 0, 500, 1000, … with a PMT right after each, so 3000
// packets hold six of each.
tsgen::Config smallConfig(std::uint64_t packets = 3000) {
    tsgen::Config cfg;
    cfg.maxPackets = packets;
    cfg.psiEvery = 500;
    return cfg;
}

bool hasPayload(const Packet* p) { return p->head.Payload; }
bool discontinuityFlag(const Packet* p) {
    // bytes[4] is adaptation_field_length, and bit 0x80 of bytes[5] is the
    // discontinuity_indicator, present only when that length is above 0.
    return p->head.AFC && p->bytes[4] > 0 && (p->bytes[5] & 0x80);
}

// Positions (in the PID's own packet order) where the counter does not advance by one, with
// the step found there.
std::vector<std::pair<std::size_t, int>> counterSteps(const std::vector<const Packet*>& pkts) {
    std::vector<std::pair<std::size_t, int>> odd;
    for (std::size_t i = 1; i < pkts.size(); ++i) {
        // The mask wraps the 4-bit counter: from 15 to 0 gives (0 - 15) & 0x0F = 1, a normal step,
        // while a repeated counter gives 0.
        const int step = (pkts[i]->head.Counter - pkts[i - 1]->head.Counter) & 0x0F;
        if (step != 1) odd.emplace_back(i, step);
    }
    return odd;
}

TEST(GeneratorStream, CleanStreamDecodesWithTheEngineDecoders) {
    tsgen::Stats st;
    const Capture cap = Generate(smallConfig(), &st);

    ASSERT_EQ(cap.packets.size(), 3000u);
    for (std::size_t i = 0; i + 1 < cap.datagrams.size(); ++i)
        ASSERT_EQ(cap.datagrams[i].size(), 7u * 188) << "datagram " << i;
    // 3000 = 428 × 7 + 4, so the last datagram holds 4 packets, 752 bytes.
    EXPECT_EQ(cap.datagrams.back().size(), (3000u % 7) * 188);  // the last one is cut short

    // PAT and PMT open the stream and come back every 500 packets.
    for (std::size_t i = 0; i < cap.packets.size(); ++i) {
        const auto& p = cap.packets[i];
        ASSERT_TRUE(p.headOk) << "packet " << i;
        EXPECT_EQ(p.head.PID == kPat, i % 500 == 0) << "packet " << i;
        EXPECT_EQ(p.head.PID == kPmt, i % 500 == 1) << "packet " << i;
    }
    for (const Packet* p : cap.OfPid(kPat)) {
        EXPECT_TRUE(tsgentest::CrcOk(*p));
        const auto pat = tsgentest::DecodePAT(*p);
        ASSERT_TRUE(pat);
        EXPECT_EQ(pat->PmPid, (std::vector<tablepat::ProgMapPID>{{1, kPmt}}));
        EXPECT_EQ(pat->TsID, 1);
        EXPECT_TRUE(pat->SSI && pat->CNI);
    }
    for (const Packet* p : cap.OfPid(kPmt)) {
        EXPECT_TRUE(tsgentest::CrcOk(*p));
        const auto pmt = tsgentest::DecodePMT(*p);
        ASSERT_TRUE(pmt);
        ASSERT_EQ(pmt->EsInfo.size(), 2u);
        EXPECT_EQ(pmt->EsInfo[0].StreamType, 0x1B);
        EXPECT_EQ(pmt->EsInfo[0].ElemPID, kVideo);
        EXPECT_EQ(pmt->EsInfo[1].StreamType, 0x0F);
        EXPECT_EQ(pmt->EsInfo[1].ElemPID, kAudio);
        EXPECT_EQ(pmt->PcrPID, kVideo);
    }

    // Continuity counters advance by one on every PID that carries them.
    for (std::uint16_t pid : {kPat, kPmt, kVideo, kAudio}) {
        const auto pkts = cap.OfPid(pid);
        ASSERT_FALSE(pkts.empty()) << pid;
        EXPECT_TRUE(counterSteps(pkts).empty()) << "PID " << pid;
        EXPECT_TRUE(std::all_of(pkts.begin(), pkts.end(), hasPayload)) << pid;
    }
    const auto video = cap.OfPid(kVideo);
    EXPECT_GT(video.size(), cap.packets.size() * 7 / 10);  // mostly video
    EXPECT_FALSE(cap.OfPid(kNull).empty());
    // Video PES starts carry an adaptation field with a PCR.
    const auto starts = std::count_if(video.begin(), video.end(), [](const Packet* p) {
        // Bit 0x10 of the adaptation field's flag byte is the PCR_flag.
        return p->head.PUSI && p->head.AFC && (p->bytes[5] & 0x10);
    });
    EXPECT_GT(starts, 10);
    // Each PES header carries a PTS (PTS_DTS_flags 10).
    for (const Packet* p : video) {
        if (!p->head.PUSI) continue;
        // The PES header begins after the 4-byte header, plus the length byte and bytes[4] bytes
        // when there is an adaptation field; at + 2 is the 0x01 ending the start code prefix, and
        // the top two bits of at + 7 are PTS_DTS_flags.
        const std::size_t at = p->head.AFC ? 5 + p->bytes[4] : 4;
        EXPECT_EQ(p->bytes[at + 2], 0x01);
        EXPECT_EQ(p->bytes[at + 7] & 0xC0, 0x80);
    }

    EXPECT_EQ(st.datagrams, cap.datagrams.size());
    EXPECT_EQ(st.packets, 3000u);
    EXPECT_EQ(st.countedPackets, 3000u);
    EXPECT_EQ(st.videoSent, video.size());
    EXPECT_EQ(st.videoCounted, video.size());
    EXPECT_EQ(st.expectedMissing, 0u);
    EXPECT_EQ(st.faults.Total(), 0u);
    // 3000 × 188 = 564000 bytes, with nothing beyond the packets themselves.
    EXPECT_EQ(st.bytes, 3000u * 188);
    for (std::uint16_t pid : {kPat, kPmt, kVideo, kAudio, kNull})
        EXPECT_EQ(st.pidPackets[pid], cap.OfPid(pid).size()) << pid;
}

TEST(GeneratorStream, SameConfigGivesTheSameBytes) {
    // Faults are included, so their placement is as repeatable as the clean stream.
    auto cfg = smallConfig(2000);
    cfg.faults.dropVideo = {{100, 2}};
    cfg.faults.badSync = {40};
    EXPECT_EQ(Generate(cfg).datagrams, Generate(cfg).datagrams);
}

TEST(GeneratorStream, PacketsPerDatagramIsHonoured) {
    // 1 and 348 are the limits Validate accepts, since 0 and 349 are rejected at the end of this
    // file.
    for (int per : {1, 7, 10, 348}) {
        auto cfg = smallConfig(1000);
        cfg.perDatagram = per;
        const Capture cap = Generate(cfg);
        EXPECT_EQ(cap.datagrams.front().size(), static_cast<std::size_t>(per) * 188) << per;
        EXPECT_EQ(cap.packets.size(), 1000u) << per;
    }
}

// Faults that disturb the video counters: where the step shows on the wire (index among the
// video packets sent, step) and what a receiver must count as missing.
struct ContinuityCase {
    std::string name;
    tsgen::Faults faults;
    std::vector<std::pair<std::size_t, int>> steps;
    // dropped counts video packets never sent; missing counts those a receiver must infer as lost
    // from counter gaps, which a run of 16 leaves none of.
    std::uint64_t dropped;
    std::uint64_t missing;
};

tsgen::Faults videoFaults(std::vector<tsgen::Faults::Drop> drop, std::vector<std::uint64_t> dup,
                          std::vector<std::uint64_t> disc) {
    tsgen::Faults f;
    f.dropVideo = std::move(drop);
    f.duplicateVideo = std::move(dup);
    f.discontinuityVideo = std::move(disc);
    return f;
}

class ContinuityFaults : public testing::TestWithParam<ContinuityCase> {};

TEST_P(ContinuityFaults, ShowExactlyWhereAskedAndInTheCounts) {
    const auto& c = GetParam();
    auto cfg = smallConfig();
    cfg.faults = c.faults;
    tsgen::Stats st;
    const Capture cap = Generate(cfg, &st);
    const auto video = cap.OfPid(kVideo);

    // Steps are found by comparing counters on the wire, so drops, duplicates and discontinuities
    // all show at the indices of the packets actually sent.
    EXPECT_EQ(counterSteps(video), c.steps);
    // The discontinuity indicator must be set on exactly the packets whose step is
    // kDiscontinuityJump, and nowhere else.
    for (std::size_t i = 0; i < video.size(); ++i)
        EXPECT_EQ(discontinuityFlag(video[i]),
                  std::count(c.steps.begin(), c.steps.end(),
                             std::pair<std::size_t, int>(i, tsgen::kDiscontinuityJump)) == 1)
            << "video packet " << i;
    EXPECT_EQ(st.videoDropped, c.dropped);
    EXPECT_EQ(st.expectedMissing, c.missing);
    EXPECT_EQ(st.videoSent, video.size());
    EXPECT_EQ(st.videoCounted, video.size());
    EXPECT_EQ(st.countedPackets, cap.packets.size());
    // Each listed fault counts once in Total, so a drop run counts once whatever its length.
    EXPECT_EQ(st.faults.Total(), c.faults.dropVideo.size() + c.faults.duplicateVideo.size() +
                                     c.faults.discontinuityVideo.size());
}

TEST(GeneratorFaults, DuplicateRepeatsThePacketByteForByte) {
    auto cfg = smallConfig();
    cfg.faults.duplicateVideo = {200};
    const Capture cap = Generate(cfg);
    const auto video = cap.OfPid(kVideo);
    ASSERT_GT(video.size(), 201u);
    EXPECT_EQ(video[200]->bytes, video[201]->bytes);
    // The two copies are adjacent in the stream, not just on the video PID.
    EXPECT_EQ(video[201] - video[200], 1);
}

// Indices in a case's faults name video packets before faults are applied, while steps name
// packets as sent. In AllThree the 3 dropped packets move the duplicate from 201 to 198, and the
// discontinuity from 300 to 300 − 3 + 1 = 298, counting the extra copy. Drop3 shows as one step of
// 4 at the first packet after the gap.
INSTANTIATE_TEST_SUITE_P(
    Video, ContinuityFaults,
    testing::Values(
        ContinuityCase{"Drop3", videoFaults({{100, 3}}, {}, {}), {{100, 4}}, 3, 3},
        // A run of 16 brings the counter round to where it was: invisible to a receiver.
        ContinuityCase{"Drop16", videoFaults({{50, 16}}, {}, {}), {}, 16, 0},
        ContinuityCase{"Duplicate", videoFaults({}, {200}, {}), {{201, 0}}, 0, 0},
        ContinuityCase{"Discontinuity", videoFaults({}, {}, {300}), {{300, 7}}, 0, 0},
        ContinuityCase{"AllThree",
                       videoFaults({{100, 3}}, {200}, {300}),
                       {{100, 4}, {198, 0}, {298, 7}},
                       3,
                       3}),
    [](const auto& info) { return info.param.name; });

// The index of the first packet at or after `from` on `pid` in a clean run.
std::size_t firstOnPid(std::uint16_t pid, std::size_t from) {
    // A clean stream is generated on each call; packets.size() comes back when `pid` has no packet
    // at or after `from`.
    const Capture clean = Generate(smallConfig());
    for (std::size_t i = from; i < clean.packets.size(); ++i)
        if (clean.packets[i].head.PID == pid) return i;
    return clean.packets.size();
}

TEST(GeneratorFaults, BadSyncByteDropsOnePacketFromTheCounts) {
    struct Case {
        std::uint16_t pid;
        std::uint64_t missing;  // a lost video packet is missing for the receiver
    };
    for (const Case& c : {Case{kVideo, 1}, Case{kAudio, 0}, Case{kPat, 0}}) {
        // PAT is at every 500th packet, so starting from 490 picks packet 500 for kPat, and nearby
        // packets for the other PIDs.
        const std::size_t at = firstOnPid(c.pid, 490);
        auto cfg = smallConfig();
        cfg.faults.badSync = {at};
        tsgen::Stats st;
        const Capture cap = Generate(cfg, &st);

        const Packet& bad = cap.packets[at];
        iptv::MpegTSHead head;
        // The bad sync byte makes the engine's header decoder reject the packet outright.
        EXPECT_EQ(head.Decode(bad.bytes).Message(), "is not MPEGTS packet") << c.pid;
        // The low 5 bits of bytes[1] are the top of the PID, so they show that only the sync byte
        // changed.
        EXPECT_EQ(bad.bytes[1] & 0x1F, c.pid >> 8);  // the rest of the packet is untouched
        EXPECT_EQ(st.packets, 3000u);
        // The packet is still sent but does not count, so 3000 sent give 2999 counted.
        EXPECT_EQ(st.countedPackets, 2999u) << c.pid;
        EXPECT_EQ(st.pidPackets[c.pid], cap.OfPid(c.pid).size()) << c.pid;
        EXPECT_EQ(st.expectedMissing, c.missing) << c.pid;
        EXPECT_EQ(st.faults.badSync, 1u);
    }
}

TEST(GeneratorFaults, BadLengthDatagramsComeInsertedAndCountNothing) {
    auto cfg = smallConfig();
    // Each pair names the regular datagram before which to insert and the inserted datagram's
    // length; the list need not be sorted, but two insertions at the same index keep the given
    // order.
    cfg.faults.badLength = {{3, 189}, {0, 0}, {3, 187}, {10, 377}, {20, 2047}};
    tsgen::Stats st, clean;
    const Capture cap = Generate(cfg, &st);
    Generate(smallConfig(), &clean);

    std::map<std::size_t, std::size_t> odd;  // datagram index -> length
    // The last datagram is short by design, so it is left out of the odd ones.
    for (std::size_t i = 0; i < cap.datagrams.size(); ++i)
        if (cap.datagrams[i].size() != 7 * 188 && i + 1 != cap.datagrams.size())
            odd[i] = cap.datagrams[i].size();
    // Inserted before regular datagrams 0, 3 (two, in the order given), 10 and 20.
    EXPECT_EQ(odd, (std::map<std::size_t, std::size_t>{
                       {0, 0}, {4, 189}, {5, 187}, {13, 377}, {24, 2047}}));
    EXPECT_EQ(cap.datagrams[4][0], 0x47);  // looks like packets, so a lax receiver would count
    EXPECT_EQ(st.datagrams, clean.datagrams + 5);
    EXPECT_EQ(st.badLengthDatagrams, 5u);
    // Only the inserted lengths add bytes; the length 0 datagram adds none.
    EXPECT_EQ(st.bytes, clean.bytes + 189 + 187 + 377 + 2047);
    EXPECT_EQ(st.countedPackets, clean.countedPackets);
    EXPECT_EQ(st.pidPackets, clean.pidPackets);
    EXPECT_EQ(st.faults.badLength, 5u);
}

TEST(GeneratorFaults, ChangedPatAnnouncesTheNewProgrammeAtOnce) {
    auto cfg = smallConfig();
    // changePat is a packet index: packet 1234 is the new PAT, and 1235 the new PMT on PID 0x200.
    cfg.faults.changePat = 1234;
    tsgen::Stats st;
    const Capture cap = Generate(cfg, &st);

    const auto oldPat = tsgentest::DecodePAT(cap.packets[0]);
    const auto newPat = tsgentest::DecodePAT(cap.packets[1234]);
    ASSERT_TRUE(oldPat && newPat);
    EXPECT_TRUE(tsgentest::CrcOk(cap.packets[1234]));
    EXPECT_NE(newPat->CRC32, oldPat->CRC32);
    EXPECT_EQ(newPat->TsID, 2);
    EXPECT_EQ(newPat->VerNum, 1);
    EXPECT_EQ(newPat->PmPid, (std::vector<tablepat::ProgMapPID>{{1, 0x200}}));

    ASSERT_EQ(cap.packets[1235].head.PID, 0x200);
    const auto pmt = tsgentest::DecodePMT(cap.packets[1235]);
    ASSERT_TRUE(pmt);
    ASSERT_EQ(pmt->EsInfo.size(), 2u);
    EXPECT_EQ(pmt->EsInfo[0].ElemPID, 0x201);
    EXPECT_EQ(pmt->EsInfo[1].ElemPID, 0x202);

    // From the change on, none of the old PMT, video or audio PIDs appear; PID 0 still carries the
    // PAT.
    for (std::size_t i = 1234; i < cap.packets.size(); ++i) {
        const auto pid = cap.packets[i].head.PID;
        EXPECT_TRUE(pid != kPmt && pid != kVideo && pid != kAudio) << "old PID after change, " << i;
    }
    const auto newVideo = cap.OfPid(0x201);
    ASSERT_FALSE(newVideo.empty());
    // The new video PID starts its counter at 0 with no gaps, so nothing is missing across the
    // change.
    EXPECT_EQ(newVideo.front()->head.Counter, 0);
    EXPECT_TRUE(counterSteps(newVideo).empty());
    // videoCounted covers both video PIDs, before and after the change.
    EXPECT_EQ(st.videoCounted, cap.OfPid(kVideo).size() + newVideo.size());
    EXPECT_EQ(st.expectedMissing, 0u);
    EXPECT_EQ(st.faults.patChange, 1u);
}

TEST(GeneratorFaults, AudioOnlyProgrammeHasNoVideo) {
    auto cfg = smallConfig();
    cfg.faults.audioOnly = true;
    tsgen::Stats st;
    const Capture cap = Generate(cfg, &st);

    const auto pmt = tsgentest::DecodePMT(cap.packets[1]);
    ASSERT_TRUE(pmt);
    ASSERT_EQ(pmt->EsInfo.size(), 1u);
    EXPECT_EQ(pmt->EsInfo[0].StreamType, 0x0F);
    // Without video the PCR moves to the audio PID.
    EXPECT_EQ(pmt->PcrPID, kAudio);
    EXPECT_TRUE(cap.OfPid(kVideo).empty());
    EXPECT_TRUE(counterSteps(cap.OfPid(kAudio)).empty());
    EXPECT_EQ(st.videoSent, 0u);
    EXPECT_EQ(st.videoCounted, 0u);
}

// The programme's PMT over three packets: CA descriptors in the programme info and a
// language descriptor on the audio stream, put together again by the engine's assembler.
TEST(GeneratorTables, LongPmtSpansThreePackets) {
    auto cfg = smallConfig();
    cfg.longPmt = true;
    tsgen::Stats st, clean;
    const Capture cap = Generate(cfg, &st);
    Generate(smallConfig(), &clean);

    const auto pmtPackets = cap.OfPid(kPmt);
    // Each PMT repetition takes three packets, and Sections gives back one section per repetition.
    ASSERT_EQ(pmtPackets.size(), 3 * cap.OfPid(kPat).size());
    const auto sections = tsgentest::Sections(pmtPackets);
    ASSERT_EQ(sections.size(), cap.OfPid(kPat).size());
    const auto pmt = tablepmt::NewMpegTblPMT(sections.front()).first;
    ASSERT_TRUE(pmt);
    // The section is longer than two packet payloads of 184 bytes, so it cannot fit in fewer than
    // three.
    EXPECT_GT(sections.front().size(), 2u * 184);
    EXPECT_EQ(pmt->ProgDescr.size(), 6u);
    ASSERT_EQ(pmt->EsInfo.size(), 2u);
    EXPECT_EQ(pmt->EsInfo[0].ElemPID, kVideo);
    ASSERT_EQ(pmt->EsInfo[1].Descr.size(), 1u);
    EXPECT_EQ(pmt->EsInfo[1].Descr[0].DTag, 0x0A);
    // Two more PMT packets per repetition push video out; the first PMT completes later.
    EXPECT_EQ(st.countedPackets, 3000u);
    EXPECT_LT(st.videoCounted, clean.videoCounted);
    EXPECT_EQ(st.expectedMissing, 0u);
}

// Spoilt tables: their CRC_32 no longer fits and a correct receiver ignores them, so a spoilt
// first PAT or PMT delays the start of counting until the next repetition.
TEST(GeneratorTables, BadCrcTablesAreIgnoredByTheReceiver) {
    tsgen::Stats clean;
    Generate(smallConfig(), &clean);
    struct Case {
        const char* name;
        std::vector<std::uint64_t> pat, pmt;
        bool delaysStart;
    };
    // pat and pmt hold repetition indices among that table's packets; index 0 is the table that
    // opens the stream.
    for (const Case& c : {Case{"later PAT and PMT", {1}, {2}, false},
                          Case{"first PAT", {0}, {}, true}, Case{"first PMT", {}, {0}, true}}) {
        SCOPED_TRACE(c.name);
        auto cfg = smallConfig();
        cfg.faults.badCrcPat = c.pat;
        cfg.faults.badCrcPmt = c.pmt;
        tsgen::Stats st;
        const Capture cap = Generate(cfg, &st);
        const auto pats = cap.OfPid(kPat);
        const auto pmts = cap.OfPid(kPmt);
        for (std::size_t i = 0; i < pats.size(); ++i) {
            const bool spoilt = std::count(c.pat.begin(), c.pat.end(), i) == 1;
            EXPECT_EQ(tsgentest::CrcOk(*pats[i]), !spoilt) << "PAT " << i;
            if (spoilt) {
                // A spoilt section still decodes, with content unlike the clean table's, so
                // accepting it despite its CRC_32 would show a different programme.
                EXPECT_EQ(tsgentest::DecodePAT(*pats[i])->PmPid.back().PID, 0x1100);
            }
        }
        for (std::size_t i = 0; i < pmts.size(); ++i) {
            const bool spoilt = std::count(c.pmt.begin(), c.pmt.end(), i) == 1;
            EXPECT_EQ(tsgentest::CrcOk(*pmts[i]), !spoilt) << "PMT " << i;
            if (spoilt) {
                EXPECT_EQ(tsgentest::DecodePMT(*pmts[i])->EsInfo[0].StreamType, 0x0F);
            }
        }
        EXPECT_EQ(st.faults.badCrcPat, c.pat.size());
        EXPECT_EQ(st.faults.badCrcPmt, c.pmt.size());
        EXPECT_EQ(st.countedPackets, clean.countedPackets);
        // Only a spoilt first table costs video: counting then waits for the repetition at packet
        // 500.
        EXPECT_EQ(st.videoCounted < clean.videoCounted, c.delaysStart);
        EXPECT_EQ(st.expectedMissing, 0u);
    }
}

TEST(GeneratorTables, RadioProgrammeComesFirst) {
    auto cfg = smallConfig();
    // A default Radio puts its PMT on 0x300 and its audio on 0x301, and it is listed first in the
    // PAT.
    cfg.radioFirst = tsgen::Radio{};
    tsgen::Stats st, clean;
    const Capture cap = Generate(cfg, &st);
    Generate(smallConfig(), &clean);

    const auto pat = tsgentest::DecodePAT(cap.packets[0]);
    ASSERT_TRUE(pat);
    EXPECT_EQ(pat->PmPid, (std::vector<tablepat::ProgMapPID>{{2, 0x300}, {1, kPmt}}));
    EXPECT_EQ(cap.packets[1].head.PID, 0x300);
    EXPECT_EQ(cap.packets[2].head.PID, kPmt);
    const auto radio = tsgentest::DecodePMT(cap.packets[1]);
    ASSERT_TRUE(radio);
    ASSERT_EQ(radio->EsInfo.size(), 1u);
    EXPECT_EQ(radio->EsInfo[0].StreamType, 0x03);
    EXPECT_EQ(radio->EsInfo[0].ElemPID, 0x301);
    EXPECT_TRUE(counterSteps(cap.OfPid(0x301)).empty());
    EXPECT_TRUE(cap.OfPid(kNull).empty());  // radio audio takes the null packets' place
    // The radio's audio fills the slots the null packets took, so its count is within 10 of the
    // clean stream's null count.
    EXPECT_GT(st.pidPackets[0x301], clean.pidPackets[kNull] - 10);
    EXPECT_EQ(st.expectedMissing, 0u);
}

TEST(GeneratorFaults, ReservedAdaptationFieldControlPacketsCountNothing) {
    auto cfg = smallConfig();
    // Each reserved packet goes right after the named video packet and shifts later ones by one:
    // 100 → 101, 200 → 200 + 1 + 1 = 202.
    cfg.faults.reservedAfcVideo = {100, 200};
    tsgen::Stats st;
    const Capture cap = Generate(cfg, &st);
    const auto video = cap.OfPid(kVideo);
    std::vector<std::size_t> reserved;
    for (std::size_t i = 0; i < video.size(); ++i)
        if (!video[i]->head.AFC && !video[i]->head.Payload) reserved.push_back(i);
    EXPECT_EQ(reserved, (std::vector<std::size_t>{101, 202}));
    // The reserved packet's counter is 9 past the one before, modulo 16, yet nothing is expected
    // missing, because the packet is not counted at all.
    EXPECT_EQ(video[101]->head.Counter, (video[100]->head.Counter + 9) & 0x0F);
    EXPECT_EQ(st.faults.reservedAfc, 2u);
    EXPECT_EQ(st.packets, 3000u);
    // Both reserved packets are sent, but neither is counted: 3000 − 2 = 2998.
    EXPECT_EQ(st.countedPackets, 2998u);
    EXPECT_EQ(st.videoCounted, video.size() - 2);
    EXPECT_EQ(st.pidPackets[kVideo], video.size() - 2);
    EXPECT_EQ(st.expectedMissing, 0u);
}

TEST(GeneratorConfig, RejectsSettingsItCannotHonour) {
    // A default Config is accepted, so each spoiled copy below differs from a valid one by a
    // single setting.
    EXPECT_FALSE(tsgen::Validate(tsgen::Config{}));
    // Each entry spoils one setting of a default Config, and Validate must return an error for it;
    // 0 and 349 per datagram, and lengths 188 and 65508, lie just outside the values accepted
    // above.
    const std::vector<std::pair<std::string, void (*)(tsgen::Config&)>> bad = {
        {"0 per datagram", [](tsgen::Config& c) { c.perDatagram = 0; }},
        {"349 per datagram", [](tsgen::Config& c) { c.perDatagram = 349; }},
        {"PSI every 2", [](tsgen::Config& c) { c.psiEvery = 2; }},
        {"length 188",
         [](tsgen::Config& c) {
             c.faults.badLength = {{0, 188}};
         }},
        {"length 65508",
         [](tsgen::Config& c) {
             c.faults.badLength = {{0, 65508}};
         }},
        {"radio on the video PID",
         [](tsgen::Config& c) { c.radioFirst = tsgen::Radio{.audioPid = c.programme.videoPid}; }},
        {"empty drop",
         [](tsgen::Config& c) {
             c.faults.dropVideo = {{5, 0}};
         }},
        {"shared PID", [](tsgen::Config& c) { c.programme.audioPid = c.programme.videoPid; }},
        {"PID 0x1FFF", [](tsgen::Config& c) { c.programme.videoPid = 0x1FFF; }},
        {"same version",
         [](tsgen::Config& c) {
             // A PAT change needs a new version, and c.changed.version here equals the programme's
             // own.
             c.faults.changePat = 10;
             c.changed.version = c.programme.version;
         }},
    };
    for (const auto& [name, spoil] : bad) {
        tsgen::Config cfg;
        spoil(cfg);
        EXPECT_TRUE(tsgen::Validate(cfg)) << name;
    }
}

}  // namespace
