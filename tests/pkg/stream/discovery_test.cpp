// Programme discovery, the continuity check, carrier and statistics on a real stream from our
// generator, sent through lo inside a private network namespace.
#include <cmath>
#include <functional>
#include <optional>

#include "netns.h"
#include "running_stream.h"
#include "tsgen/generator.h"
#include "tsgen/sender.h"

namespace {

using namespace streamtest;

struct SentStream {
    tsgen::Stats stats;
    tsgen::SendResult result;
};

// Sends `packets` packets (or for `duration`) at `mbits` to the group on lo and waits for the end.
SentStream sendStream(const std::string& group, tsgen::Config cfg, double mbits,
                      std::chrono::nanoseconds duration = {},
                      std::optional<tsgen::SendOptions::Pause> pause = std::nullopt) {
    tsgen::Generator gen(cfg);
    tsgen::SendOptions opt;
    opt.interface = "lo";
    opt.group = group;
    opt.mbits = mbits;
    opt.duration = duration;
    opt.pause = pause;
    SentStream sent;
    sent.result = tsgen::Send(gen, opt);
    sent.stats = gen.GetStats();
    EXPECT_FALSE(sent.result.error) << sent.result.error.Message();
    return sent;
}

// Sends 14,000 packets of `cfg` at 20 Mbit/s to a stream that has joined, and waits until it
// has counted every packet that arrived; nothing when it did not get that far.
std::optional<SentStream> sendAndCount(RunningStream& rs, const std::string& group,
                                       tsgen::Config cfg) {
    if (!rs.WaitStatus(stream::kStatusJoined)) return std::nullopt;
    cfg.maxPackets = 14000;
    auto sent = sendStream(group, cfg, 20);
    if (!WaitFor([&] {
            return rs.stream.StreamStatus.CountPkt.InfPkt() >= sent.stats.countedPackets;
        })) {
        return std::nullopt;
    }
    return sent;
}

std::uint64_t videoPackets(const stream::IptvStream& s) {
    const auto es = s.ElemStream.ESIdx(0);
    return es ? es->Pkt.InfPkt() : 0;
}

std::uint64_t videoErrors(const stream::IptvStream& s) {
    const auto es = s.ElemStream.ESIdx(0);
    return es ? es->Pkt.InfErr() : 0;
}

TEST(StreamDiscovery, FindsTheProgrammeAndCountsExactly) {
    REQUIRE_PRIVATE_NETNS();
    RunningStream rs("239.11.0.1:5500");
    tsgen::Config cfg;
    const auto counted = sendAndCount(rs, "239.11.0.1:5500", cfg);
    ASSERT_TRUE(counted);
    const SentStream& sent = *counted;

    EXPECT_EQ(rs.stream.Status(), stream::kStatusAnalysing);
    EXPECT_TRUE(rs.stream.IsCarrier());
    EXPECT_EQ(rs.stream.StreamStatus.CountPkt.InfPkt(), sent.stats.countedPackets);
    EXPECT_EQ(rs.stream.StreamStatus.CountPkt.InfErr(), 0u);
    EXPECT_EQ(rs.stream.KernelDrops(), 0u);

    const auto pat = rs.stream.TablePAT.Load();
    ASSERT_TRUE(pat);
    ASSERT_EQ(pat->Sections.size(), 1u);
    EXPECT_EQ(pat->Sections[0].PmPid,
              (std::vector<tablepat::ProgMapPID>{{1, cfg.programme.pmtPid}}));
    const auto pmts = rs.stream.TablePMT.Load();
    ASSERT_TRUE(pmts && pmts->size() == 1);
    ASSERT_EQ(pmts->front()->EsInfo.size(), 2u);

    ASSERT_EQ(rs.stream.ElemStream.Count(), 1);
    EXPECT_EQ(rs.stream.ElemStream.PIDIdx(0), cfg.programme.videoPid);
    EXPECT_EQ(videoPackets(rs.stream), sent.stats.videoCounted);
    EXPECT_EQ(videoErrors(rs.stream), 0u);
    // The audio stream is not watched.
    EXPECT_EQ(rs.stream.ElemStream.IdxPID(cfg.programme.audioPid), -1);
}

// Dropped packets count exactly; a legal duplicate and a signalled discontinuity count nothing.
TEST(StreamDiscovery, CountsMissingPacketsButNotDuplicatesOrDiscontinuities) {
    REQUIRE_PRIVATE_NETNS();
    RunningStream rs("239.11.0.2:5500");
    tsgen::Config cfg;
    cfg.faults.dropVideo = {{1000, 3}, {3000, 5}};
    cfg.faults.duplicateVideo = {2000};
    cfg.faults.discontinuityVideo = {4000};
    const auto counted = sendAndCount(rs, "239.11.0.2:5500", cfg);
    ASSERT_TRUE(counted);
    const SentStream& sent = *counted;

    EXPECT_EQ(sent.stats.videoDropped, 8u);
    EXPECT_EQ(sent.stats.expectedMissing, 8u);
    EXPECT_EQ(videoErrors(rs.stream), 8u);
    EXPECT_EQ(rs.stream.StreamStatus.CountPkt.InfErr(), 8u);
    EXPECT_EQ(videoPackets(rs.stream), sent.stats.videoCounted);
}

TEST(StreamDiscovery, ChangedPatRebuildsWithFreshStreams) {
    REQUIRE_PRIVATE_NETNS();
    RunningStream rs("239.11.0.3:5500");
    tsgen::Config cfg;
    cfg.faults.changePat = 7000;
    const auto counted = sendAndCount(rs, "239.11.0.3:5500", cfg);
    ASSERT_TRUE(counted);
    const SentStream& sent = *counted;

    EXPECT_EQ(rs.stream.Status(), stream::kStatusAnalysing);
    EXPECT_EQ(rs.stream.TablePAT.Load()->Sections.front().TsID, cfg.changed.tsId);
    ASSERT_EQ(rs.stream.ElemStream.Count(), 1);
    EXPECT_EQ(rs.stream.ElemStream.PIDIdx(0), cfg.changed.videoPid);
    // The new stream counts from zero: only packets of the new video PID.
    EXPECT_EQ(videoPackets(rs.stream), sent.stats.pidPackets[cfg.changed.videoPid]);
    EXPECT_EQ(rs.stream.StreamStatus.CountPkt.InfErr(), 0u);
    EXPECT_EQ(rs.stream.StreamStatus.CountPkt.InfPkt(), sent.stats.countedPackets);
    EXPECT_FALSE(rs.stream.ActivePID.IsActive(cfg.programme.videoPid));
}

// Tables as head-ends send them: a PMT over three packets, PATs and PMTs with stale CRCs, a
// radio programme's PMT first, packets with adaptation_field_control 00. Each is counted
// exactly as the generator says a correct receiver counts it.
TEST(StreamDiscovery, HeadEndTablesAreCountedExactly) {
    REQUIRE_PRIVATE_NETNS();
    struct Case {
        const char* name;
        std::function<void(tsgen::Config&)> set;
        const char* lastError;  // nullptr: none
    };
    const Case cases[] = {
        {"long PMT", [](tsgen::Config& c) { c.longPmt = true; }, nullptr},
        {"bad CRC PAT and PMT",
         [](tsgen::Config& c) {
             c.longPmt = true;
             c.faults.badCrcPmt = {0, 2};
             c.faults.badCrcPat = {1};
         },
         "PAT section CRC error"},
        {"radio programme first", [](tsgen::Config& c) { c.radioFirst = tsgen::Radio{}; }, nullptr},
        {"adaptation_field_control 00",
         [](tsgen::Config& c) {
             c.faults.reservedAfcVideo = {10, 500, 3000, 7000};
         },
         nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string group = "239.11.1." + std::to_string(++n) + ":5500";
        RunningStream rs(group);
        tsgen::Config cfg;
        c.set(cfg);
        const auto counted = sendAndCount(rs, group, cfg);
        ASSERT_TRUE(counted);
        const tsgen::Stats& st = counted->stats;

        EXPECT_EQ(rs.stream.Status(), stream::kStatusAnalysing);
        EXPECT_EQ(rs.stream.StreamStatus.CountPkt.InfPkt(), st.countedPackets);
        EXPECT_EQ(rs.stream.StreamStatus.CountPkt.InfErr(), 0u);
        EXPECT_EQ(videoPackets(rs.stream), st.videoCounted);
        EXPECT_EQ(videoErrors(rs.stream), st.expectedMissing);
        EXPECT_EQ(rs.stream.LastError().Message(), c.lastError ? c.lastError : "");
        const auto pmts = rs.stream.TablePMT.Load();
        ASSERT_TRUE(pmts && !pmts->empty());
        EXPECT_EQ(pmts->front()->ProgNum, cfg.programme.programNumber);
        EXPECT_EQ(pmts->size(), cfg.radioFirst ? 2u : 1u);
    }
}

TEST(StreamDiscovery, ProgrammeWithoutVideoEndsTheLoop) {
    REQUIRE_PRIVATE_NETNS();
    RunningStream rs("239.11.0.4:5500");
    ASSERT_TRUE(rs.WaitStatus(stream::kStatusJoined));
    tsgen::Config cfg;
    cfg.maxPackets = 3000;
    cfg.faults.audioOnly = true;
    sendStream("239.11.0.4:5500", cfg, 10);
    ASSERT_TRUE(rs.WaitStatus(stream::kStatusFailed));
    rs.task.join();  // the loop ended without a cancel
    EXPECT_EQ(rs.stream.Status(), stream::kStatusFailed);
}

// Silence in analysis drops the carrier within a second and counts each silent second.
TEST(StreamDiscovery, CarrierFollowsTheStream) {
    REQUIRE_PRIVATE_NETNS();
    RunningStream rs("239.11.0.5:5500");
    ASSERT_TRUE(rs.WaitStatus(stream::kStatusJoined));
    tsgen::Config cfg;
    std::jthread sender([&] {
        sendStream("239.11.0.5:5500", cfg, 5, 5s, tsgen::SendOptions::Pause{1s, 2500ms});
    });
    ASSERT_TRUE(rs.WaitStatus(stream::kStatusAnalysing));
    ASSERT_TRUE(WaitFor([&] { return rs.stream.IsCarrier(); }));
    EXPECT_TRUE(WaitFor([&] { return !rs.stream.IsCarrier(); }, 2500ms));
    EXPECT_TRUE(WaitFor([&] { return rs.stream.IsCarrier(); }, 3000ms));
    EXPECT_EQ(rs.stream.StreamStatus.CarierLost.InfErr(), 2u);
    EXPECT_EQ(rs.stream.Status(), stream::kStatusAnalysing);
    EXPECT_EQ(rs.stream.LastError().Message(), "frane error");
}

TEST(StreamStatistics, BitratesMatchTheSender) {
    REQUIRE_PRIVATE_NETNS();
    RunningStream rs("239.11.0.6:5500");
    ASSERT_TRUE(rs.WaitStatus(stream::kStatusJoined));
    tsgen::Config cfg;
    constexpr double kMbits = 8;
    std::jthread sender([&] { sendStream("239.11.0.6:5500", cfg, kMbits, 5s); });
    ASSERT_TRUE(rs.WaitStatus(stream::kStatusAnalysing));
    std::this_thread::sleep_for(3500ms);

    const auto total = rs.stream.ExStatTotal.Load()->First();
    ASSERT_TRUE(total);
    auto [series, err] = total->GetSeriesPktMB();
    ASSERT_FALSE(err);
    // The two newest samples over the time they really span (from the tick before them), so
    // that a late tick on a busy machine does not count as a rate change. 3 % still tells a
    // 1,048,576-bit megabit from a 1,000,000-bit one.
    const double seconds =
        std::chrono::duration<double>(series.Time[299] - series.Time[297]).count();
    const double measured = (series.Value[299] + series.Value[298]) / seconds;
    EXPECT_NEAR(measured, kMbits, kMbits * 0.03);
    const auto video = rs.stream.ExStat.Load()->First();
    ASSERT_TRUE(video);
    EXPECT_GT(video->GetCurBitrate().second, 0.5 * kMbits);
    EXPECT_LT(video->GetCurBitrate().second, kMbits);
}

}  // namespace

namespace {

// Everything the results window and the chart read, polled five times a second from another
// thread while the stream is analysed and its PAT changes (run under ThreadSanitizer in CI).
TEST(StreamConcurrency, ReaderSeesWholeValuesWhileTheStreamChanges) {
    REQUIRE_PRIVATE_NETNS();
    RunningStream rs("239.11.0.7:5500");
    ASSERT_TRUE(rs.WaitStatus(stream::kStatusJoined));
    std::atomic<int> reads{0};
    std::jthread reader([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            const auto& s = rs.stream;
            if (s.Status() == stream::kStatusAnalysing) {
                (void)s.IsCarrier();
                if (const auto pat = s.TablePAT.Load()) {
                    EXPECT_FALSE(pat->String().empty());
                }
                if (const auto pmts = s.TablePMT.Load(); pmts && !pmts->empty())
                    (void)pmts->front()->String();
                (void)s.StreamStatus.CountPkt.InfPkt();
                (void)s.StreamStatus.CountPkt.InfErr();
                (void)s.KernelDrops();
                if (s.ElemStream.Count() >= 1) {
                    if (const auto es = s.ElemStream.ESIdx(0)) (void)es->Pkt.InfPkt();
                }
                for (const auto* holder : {&s.ExStat, &s.ExStatTotal}) {
                    if (const auto rec = holder->Load()->First()) {
                        (void)rec->GetCurBitrate();
                        (void)rec->GetSeriesPktMB();
                        (void)rec->GetSeriesErrMB();
                    }
                }
                ++reads;
            }
            std::this_thread::sleep_for(200ms);
        }
    });
    tsgen::Config cfg;
    cfg.faults.changePat = 4000;
    cfg.faults.dropVideo = {{500, 2}};
    sendStream("239.11.0.7:5500", cfg, 5, 3s);
    rs.Stop();
    reader.request_stop();
    reader.join();
    EXPECT_GT(reads.load(), 5);
    EXPECT_EQ(rs.stream.Status(), stream::kStatusCancelled);
}

}  // namespace
