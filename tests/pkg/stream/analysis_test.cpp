// Programme discovery and the continuity check on packets fed one by one.
#include "offline_stream.h"

namespace {

using namespace streamtest;
using Analysis = OfflineStream;
constexpr std::uint16_t kPmt = 0x100;
constexpr std::uint16_t kVideo = 0x101;
constexpr std::uint16_t kAudio = 0x102;

TEST_F(Analysis, StatusFollowsPatPmtAndPatChanges) {
    EXPECT_EQ(s.ActivePID.PIDs(), std::vector<std::uint16_t>{0});
    feed(es(kVideo, 0));  // not active yet: counted, not analysed
    patWith(1, kPmt);
    EXPECT_EQ(s.Status(), stream::kStatusWaitPMT);
    EXPECT_TRUE(s.WaitPmtPid.IsActive(kPmt));
    feed(pmt(kPmt, {{0x1B, kVideo}, {0x0F, kAudio}, {0x1B, kVideo}}));
    EXPECT_EQ(s.Status(), stream::kStatusAnalysing);
    EXPECT_EQ(s.ElemStream.Count(), 1);  // the same video PID listed twice is one stream
    EXPECT_EQ(s.ActivePID.PIDs(), (std::vector<std::uint16_t>{0, kVideo}));
    EXPECT_FALSE(s.WaitPmtPid.IsActive(kPmt));

    patWith(1, kPmt);  // the same PAT again changes nothing
    EXPECT_EQ(s.Status(), stream::kStatusAnalysing);

    patWith(2, 0x200);
    EXPECT_EQ(s.Status(), stream::kStatusWaitPMT);
    EXPECT_EQ(s.ElemStream.Count(), 0);
    EXPECT_TRUE(s.TablePMT.Load()->empty());
    EXPECT_EQ(s.ActivePID.PIDs(), (std::vector<std::uint16_t>{0, 0x200}));
    feed(pmt(0x200, {{0x24, 0x201}}));  // HEVC
    EXPECT_EQ(s.Status(), stream::kStatusAnalysing);
    EXPECT_EQ(s.ElemStream.PIDIdx(0), 0x201);
    EXPECT_EQ(s.StreamStatus.CountPkt.InfPkt(), 6u);
}

TEST_F(Analysis, ProgrammeWithoutVideoFails) {
    patWith(1, kPmt);
    feed(pmt(kPmt, {{0x0F, kAudio}, {0x06, 0x103}}));
    EXPECT_EQ(s.Status(), stream::kStatusFailed);
}

TEST_F(Analysis, PatWithOnlyTheNetworkPidWaitsForever) {
    feed(sectionPacket(0, patSection(1, {{0, 0x10}})));
    EXPECT_EQ(s.Status(), stream::kStatusWaitPMT);
    EXPECT_EQ(s.ActivePID.PIDs(), std::vector<std::uint16_t>{0});
}

// A PID-0 packet without a PAT is skipped: waiting goes on, analysis goes on.
TEST_F(Analysis, DamagedPatPacketIsSkipped) {
    feed(es(0, 0));  // continues no section: nothing to take, nothing wrong
    EXPECT_EQ(s.Status(), stream::kStatusJoined);
    EXPECT_FALSE(s.LastError());
    patWith(1, kPmt);
    pmtWithVideo(kPmt, kVideo);
    ASSERT_EQ(s.Status(), stream::kStatusAnalysing);
    feed(sectionPacket(0, sealed({0x42, 0xB0, 0, 0x00, 0x01, 0xC1, 0, 0})));  // wrong table_id
    EXPECT_EQ(s.Status(), stream::kStatusAnalysing);
    EXPECT_EQ(s.LastError().Message(), "table PAT decode simple error");
    video(kVideo, 3);
    EXPECT_EQ(s.ElemStream.ESIdx(0)->Pkt.InfPkt(), 3u);
}

// The PAT changes before the PMT it named arrives (that PMT PID is no longer sent): the new
// PAT is taken and its PMT leads to analysis.
TEST_F(Analysis, PatChangeWhileWaitingForThePmt) {
    patWith(1, kPmt);
    ASSERT_EQ(s.Status(), stream::kStatusWaitPMT);
    patWith(2, 0x200);
    EXPECT_EQ(s.Status(), stream::kStatusWaitPMT);
    EXPECT_EQ(s.ActivePID.PIDs(), (std::vector<std::uint16_t>{0, 0x200}));
    EXPECT_EQ(s.WaitPmtPid.PIDs(), std::vector<std::uint16_t>{0x200});
    pmtWithVideo(0x200, 0x201);
    EXPECT_EQ(s.Status(), stream::kStatusAnalysing);
    EXPECT_EQ(s.TablePAT.Load()->Sections.front().TsID, 2);
}

// A PMT PID stays awaited until a PMT from it decodes.
TEST_F(Analysis, DamagedPmtPacketKeepsThePidAwaited) {
    patWith(1, kPmt);
    feed(sectionPacket(kPmt, sealed({0x05, 0xB0, 0, 0x00, 0x01, 0xC1, 0, 0, 0xE1, 0x00, 0xF0,
                                     0x00})));  // not a PMT
    EXPECT_EQ(s.LastError().Message(), "packet is not PMT table err id table");
    EXPECT_EQ(s.Status(), stream::kStatusWaitPMT);
    EXPECT_TRUE(s.WaitPmtPid.IsActive(kPmt));
    pmtWithVideo(kPmt, kVideo);
    EXPECT_EQ(s.Status(), stream::kStatusAnalysing);
}

struct ContinuityCase {
    const char* name;
    std::vector<Packet> packets;  // of the video PID, after discovery
    std::uint64_t missing;
    std::uint8_t lastCounter;
};

class Continuity : public OfflineStream, public testing::WithParamInterface<ContinuityCase> {};

TEST_P(Continuity, CountsMissingPackets) {
    patWith(1, kPmt);
    pmtWithVideo(kPmt, kVideo);
    for (const auto& p : GetParam().packets) feed(p);
    const auto entry = s.ElemStream.ESIdx(0);
    EXPECT_EQ(entry->Pkt.InfPkt(), GetParam().packets.size());
    EXPECT_EQ(entry->Pkt.InfErr(), GetParam().missing);
    EXPECT_EQ(s.StreamStatus.CountPkt.InfErr(), GetParam().missing);
    EXPECT_EQ(s.ElemStream.ESinfo(kVideo).first->ShortCounter, GetParam().lastCounter);
}

using F = streamtest::EsFlags;
INSTANTIATE_TEST_SUITE_P(
    Video, Continuity,
    testing::Values(
        ContinuityCase{"FirstPacketSetsTheState", {es(kVideo, 9)}, 0, 9},
        ContinuityCase{"InSequence", {es(kVideo, 15), es(kVideo, 0)}, 0, 0},
        ContinuityCase{"TwoSkipped", {es(kVideo, 4), es(kVideo, 7)}, 2, 7},
        ContinuityCase{"SkippedAcrossTheWrap", {es(kVideo, 14), es(kVideo, 1)}, 2, 1},
        ContinuityCase{
            "AdaptationOnlyDoesNotAdvance",
            {es(kVideo, 4), es(kVideo, 4, F{.payload = false, .afc = true}), es(kVideo, 5)},
            0,
            5},
        ContinuityCase{"OneDuplicateIsLegal", {es(kVideo, 4), es(kVideo, 4), es(kVideo, 5)}, 0, 5},
        ContinuityCase{"FurtherRepeatsCountOneEach",
                       {es(kVideo, 4), es(kVideo, 4), es(kVideo, 4), es(kVideo, 4), es(kVideo, 5)},
                       2,
                       5},
        // Adaptation-only packets in between neither end the run of repeats nor make a payload
        // packet the legal duplicate of themselves.
        ContinuityCase{
            "RepeatsAcrossAdaptationOnly",
            {es(kVideo, 4), es(kVideo, 4, F{.payload = false, .afc = true}), es(kVideo, 4),
             es(kVideo, 4, F{.payload = false, .afc = true}), es(kVideo, 4),
             es(kVideo, 4, F{.payload = false, .afc = true}), es(kVideo, 4)},
            2,
            4},
        ContinuityCase{
            "PayloadIsNoDuplicateOfAdaptationOnly",
            {es(kVideo, 3), es(kVideo, 4, F{.payload = false, .afc = true}), es(kVideo, 4)},
            1 + 15,
            4},
        ContinuityCase{
            "SignalledDiscontinuity",
            {es(kVideo, 4), es(kVideo, 11, F{.afc = true, .discontinuity = true}), es(kVideo, 12)},
            0,
            12},
        ContinuityCase{"UnsignalledJump",
                       {es(kVideo, 4), es(kVideo, 11, F{.afc = true}), es(kVideo, 12)},
                       6,
                       12}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
