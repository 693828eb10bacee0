// Per-second statistics: the rings, bitrates and series, and how sampling follows the streams.
#include <gtest/gtest.h>

#include <cmath>

#include "offline_stream.h"
#include "stream/iptv_stream.h"
#include "streamstat/es_stat.h"

namespace {

using streamstat::Clock;
using streamstat::EsExStatStruct;
using namespace std::chrono_literals;

TEST(EsExStat, FreshRecordHoldsAFullZeroSeries) {
    EsExStatStruct rec;
    rec.Init(0x101);
    EXPECT_FALSE(rec.IsEmpty());
    auto [series, err] = rec.GetSeriesPktMB();
    ASSERT_FALSE(err);
    ASSERT_EQ(series.Time.size(), 300u);
    ASSERT_EQ(series.Value.size(), 300u);
    for (std::size_t k = 1; k < 300; ++k) {
        EXPECT_NEAR(std::chrono::duration<double>(series.Time[k] - series.Time[k - 1]).count(), 1.0,
                    0.01);
        EXPECT_EQ(series.Value[k], 0.0);
    }
    EXPECT_NEAR(std::chrono::duration<double>(Clock::now() - series.Time[299]).count(), 1.0, 0.1);
    EXPECT_EQ(rec.GetCurBitrate().second, 0.0);
}

TEST(EsExStat, NeverInitialisedRecordAnswersTheSingleError) {
    EsExStatStruct rec;
    EXPECT_TRUE(rec.IsEmpty());
    EXPECT_EQ(rec.GetSeriesPktMB().second.Message(), "delta repository is empty");
    EXPECT_EQ(rec.GetSeriesErrMB().second.Message(), "delta repository is empty");
    EXPECT_EQ(rec.GetCurBitrate().second, 0.0);
}

TEST(EsExStat, BitratesAndErrorSeries) {
    EsExStatStruct rec;
    rec.Init(0);
    const auto t0 = Clock::now();
    rec.Push(1500, 0, t0);       // the peak second
    rec.Push(3500, 0, t0 + 1s);  // 2000 packets
    EXPECT_EQ(rec.GetCurBitrate().second, 2.86865234375);
    rec.Push(4500, 3, t0 + 2s);  // 1000 packets, 3 missing
    auto [pkt, perr] = rec.GetSeriesPktMB();
    auto [err, eerr] = rec.GetSeriesErrMB();
    ASSERT_FALSE(perr);
    ASSERT_FALSE(eerr);
    EXPECT_EQ(pkt.Value[299], 1000 * 188 * 8 / 1048576.0);
    // The peak is 2000 packets: (2000 - 1000) packets per second short.
    EXPECT_EQ(err.Value[299], 1.434326171875);
    EXPECT_EQ(err.Value[298], 0.0);  // no missing packets in that second
    EXPECT_EQ(err.Time[299], t0 + 2s);
}

TEST(EsExStat, ErrorSeriesAgainstTheTextbookPeak) {
    EsExStatStruct rec;
    rec.Init(0);
    const auto t0 = Clock::now();
    rec.Push(1500, 0, t0);
    rec.Push(2500, 3, t0 + 1s);
    EXPECT_EQ(rec.GetSeriesErrMB().first.Value[299], 0.7171630859375);
}

TEST(EsExStat, RingKeepsTheLast300Samples) {
    EsExStatStruct rec;
    rec.Init(0);
    const auto t0 = Clock::now();
    for (std::uint64_t i = 1; i <= 301; ++i) rec.Push(i * i, 0, t0 + std::chrono::seconds(i));
    auto [series, err] = rec.GetSeriesPktMB();
    ASSERT_FALSE(err);
    EXPECT_EQ(series.Time.front(), t0 + 2s);  // the first sample was overwritten
    EXPECT_EQ(series.Time.back(), t0 + 301s);
    EXPECT_EQ(series.Value.front(), (4 - 1) * streamstat::kMbitPerPacket);
}

// A counter pair that was re-created (a stream after a PAT change) starts from zero again:
// its first sample holds what it counted, not a wrapped difference against the old pair.
TEST(EsExStat, NewCounterPairTakesAFreshBaseline) {
    EsExStatStruct rec;
    rec.Init(0x101);
    const stream::SCounter oldPair;
    const stream::SCounter newPair;
    const auto t0 = Clock::now();
    rec.Push(50000, 0, t0, oldPair.Identity());
    rec.Push(120, 0, t0 + 1s, newPair.Identity());
    EXPECT_EQ(rec.GetCurBitrate().second, 120 * streamstat::kMbitPerPacket);
}

TEST(StreamExStat, LookupsOnEmptyAndFilledHolders) {
    streamstat::StreamExStatStruct holder;
    EXPECT_EQ(holder.IdxPID(0), 0xFFFF);
    EXPECT_EQ(holder.PIDIdx(5), -1);
    EXPECT_FALSE(holder.First());
    for (std::uint16_t pid : {0x100, 0x200, 0x300}) {
        holder.Es.push_back(std::make_shared<EsExStatStruct>());
        holder.Es.back()->Init(pid);
    }
    holder.DelPID(0x200);
    EXPECT_EQ(holder.IdxPID(1), 0x300);
    EXPECT_FALSE(holder.IsPID(0x200));
}

using StreamSampling = streamtest::OfflineStream;

TEST_F(StreamSampling, RecordsFollowTheWatchedStreams) {
    EXPECT_FALSE(s.statEsCheckPIDs());  // nothing watched yet
    patWith(1, 0x100);
    pmtWithVideo(0x100, 0x101);
    ASSERT_EQ(s.Status(), stream::kStatusAnalysing);
    video(0x101, 40);
    s.doStatO();
    s.doStatTotal();
    const auto first = s.ExStat.Load()->First();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->PID(), 0x101);
    EXPECT_EQ(first->GetCurBitrate().second, 40 * streamstat::kMbitPerPacket);
    EXPECT_EQ(s.ExStatTotal.Load()->First()->GetCurBitrate().second,
              42 * streamstat::kMbitPerPacket);

    // A new PAT with a new video PID: the old record goes at the next sample, the new one is fresh.
    patWith(2, 0x200);
    pmtWithVideo(0x200, 0x201);
    video(0x201, 10);
    s.doStatO();
    const auto holder = s.ExStat.Load();
    ASSERT_EQ(holder->Es.size(), 1u);
    EXPECT_EQ(holder->Es[0]->PID(), 0x201);
    EXPECT_EQ(holder->Es[0]->GetCurBitrate().second, 10 * streamstat::kMbitPerPacket);
}

TEST_F(StreamSampling, SameVideoPidAfterPatChangeShowsNoSpike) {
    patWith(1, 0x100);
    pmtWithVideo(0x100, 0x101);
    video(0x101, 500);
    s.doStatO();
    patWith(2, 0x100);  // new PAT, same programme layout
    pmtWithVideo(0x100, 0x101);
    video(0x101, 30);
    s.doStatO();
    EXPECT_EQ(s.ExStat.Load()->First()->GetCurBitrate().second, 30 * streamstat::kMbitPerPacket);
}

// Streams re-created by PAT changes must never be taken for the ones they replace, even when
// the new counters happen to live where the old ones did: every sample holds at most what was
// fed since the previous one.
TEST_F(StreamSampling, RecreatedStreamsNeverInheritTheOldBaseline) {
    constexpr std::uint16_t kPmt = 0x100;
    for (std::uint16_t round = 0; round < 60; ++round) {
        patWith(static_cast<std::uint16_t>(round + 1), kPmt);
        feed(streamtest::pmt(kPmt, {{0x1B, 0x101}, {0x02, 0x102}}));
        ASSERT_EQ(s.Status(), stream::kStatusAnalysing);
        // Fewer packets in later rounds, so a stale baseline would wrap.
        const int perStream = round % 2 == 0 ? 400 - round * 5 : 3 + round % 5;
        video(0x101, perStream);
        video(0x102, perStream);
        s.doStatO();
        const auto holder = s.ExStat.Load();
        ASSERT_EQ(holder->Es.size(), 2u);
        for (const auto& rec : holder->Es) {
            EXPECT_LE(rec->GetCurBitrate().second, perStream * streamstat::kMbitPerPacket)
                << "round " << round << ", PID " << rec->PID();
        }
    }
}

}  // namespace
