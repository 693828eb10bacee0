// The Media Delivery Index: the Delay Factor's arithmetic against a plain computation over every
// arrival, and both figures through the stream object's packet path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "quality/delay_factor.h"
#include "quality_feed.h"

namespace qualitytest {
namespace {

struct Arrival {
    double ms;
    std::size_t bytes;
};

// The Delay Factor straight from its definition, with the rate DelayFactor::Close uses when the
// next interval's first arrival is known.
double PlainDelayFactorMs(const std::vector<Arrival>& a, double nextMs) {
    double total = 0;
    for (const auto& x : a) total += static_cast<double>(x.bytes);
    const double rate = total / (nextMs - a.front().ms);  // bytes per ms
    double received = 0, hi = -1e300, lo = 1e300;
    for (const auto& x : a) {
        const double t = x.ms - a.front().ms;
        lo = std::min(lo, received - rate * t);
        received += static_cast<double>(x.bytes);
        hi = std::max(hi, received - rate * t);
    }
    return (hi - lo) / rate;
}

double DelayFactorMs(const std::vector<Arrival>& a, double nextMs) {
    quality::DelayFactor df;
    for (const auto& x : a) df.Add(std::llround(x.ms * 1e6), x.bytes);
    return df.Close(std::llround(nextMs * 1e6)).value_or(-1);
}

constexpr std::size_t kDatagram = 7 * 188;

std::vector<Arrival> Paced(double everyMs, int count) {
    std::vector<Arrival> a;
    for (int i = 0; i < count; ++i) a.push_back({i * everyMs, kDatagram});
    return a;
}

// `bursts` bursts `everyMs` apart, each of `perBurst` datagrams within 0.1 ms.
std::vector<Arrival> Bursts(double everyMs, int bursts, int perBurst) {
    std::vector<Arrival> a;
    for (int b = 0; b < bursts; ++b)
        for (int i = 0; i < perBurst; ++i)
            a.push_back({b * everyMs + i * 0.1 / perBurst, kDatagram});
    return a;
}

TEST(DelayFactor, KnownPatterns) {
    // Evenly paced: one datagram's time.
    EXPECT_NEAR(DelayFactorMs(Paced(1.25, 800), 1000), 1.25, 1e-9);
    // A burst of 200 ms of stream every 200 ms: 200 ms.
    EXPECT_NEAR(DelayFactorMs(Bursts(200, 5, 160), 1000), 200, 0.2);
    // Without the next arrival the rate is taken between the first and the last arrival.
    quality::DelayFactor df;
    for (const auto& x : Paced(2, 500)) df.Add(std::llround(x.ms * 1e6), x.bytes);
    EXPECT_NEAR(df.Close(std::nullopt).value_or(-1), 2, 1e-9);
}

TEST(DelayFactor, FewerThanTenDatagramsOrNoTimeGiveNothing) {
    quality::DelayFactor df;
    for (const auto& x : Paced(10, 9)) df.Add(std::llround(x.ms * 1e6), x.bytes);
    EXPECT_FALSE(df.Close(1000'000'000));
    for (int i = 0; i < 20; ++i) df.Add(5, kDatagram);
    EXPECT_FALSE(df.Close(std::nullopt));
    // Closing starts afresh.
    for (const auto& x : Paced(10, 10)) df.Add(std::llround(x.ms * 1e6), x.bytes);
    EXPECT_NEAR(df.Close(100'000'000).value_or(-1), 10, 1e-9);
}

TEST(DelayFactor, MatchesThePlainComputationOnJitter) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(0, 8);
    std::uniform_int_distribution<int> size(1, 7);
    for (int run = 0; run < 20; ++run) {
        std::vector<Arrival> a;
        for (int i = 0; i < 2000; ++i) {
            const double ms = std::max(a.empty() ? 0 : a.back().ms, i * 0.5 + jitter(random));
            a.push_back({ms, static_cast<std::size_t>(size(random)) * 188});
        }
        const double next = a.back().ms + 0.5;
        EXPECT_NEAR(DelayFactorMs(a, next), PlainDelayFactorMs(a, next), 1e-6) << "run " << run;
    }
}

// A rate that keeps rising puts every arrival on the lower hull, far more than its room: the
// thinned hull gives a little less than the truth, never more.
TEST(DelayFactor, PathologicalPatternStaysClose) {
    std::vector<Arrival> a;
    for (int i = 0; i < 5000; ++i) a.push_back({std::sqrt(i * 200.0), kDatagram});
    const double plain = PlainDelayFactorMs(a, a.back().ms + 0.01);
    const double df = DelayFactorMs(a, a.back().ms + 0.01);
    EXPECT_LE(df, plain + 1e-9);
    EXPECT_GT(df, 0.999 * plain);
}

// 7 audio packets a datagram, one every `everyMs`, from `fromMs` on, for `count` datagrams;
// with `burstEveryMs`, the datagrams of each such span arrive together at its start.
void SendAudio(QualityFeed& f, double fromMs, double everyMs, int count, double burstEveryMs = 0) {
    for (int i = 0; i < count; ++i) {
        double ms = fromMs + i * everyMs;
        if (burstEveryMs > 0) ms = fromMs + std::floor(i * everyMs / burstEveryMs) * burstEveryMs;
        std::vector<Packet> d;
        for (int p = 0; p < 7; ++p) d.push_back(f.Audio());
        f.Send(ms, d);
    }
}

TEST(MediaDeliveryIndex, DelayFactorOfPacedAndBurstySending) {
    QualityFeed f;
    EXPECT_EQ(f.s.Quality().mdiDfMs, 0);  // before the first interval
    // 1.25 ms apart for a second.
    SendAudio(f, 0, 1.25, 800);
    f.EndInterval(1000);
    // The next datagram closes the interval and opens the next: bursts of 200 ms every 200 ms.
    SendAudio(f, 1000, 1.25, 800, 200);
    EXPECT_NEAR(f.s.Quality().mdiDfMs, 1.25, 1e-6);
    f.EndInterval(1000);
    SendAudio(f, 2000, 1.25, 9);  // too few datagrams for a Delay Factor of their own
    const quality::Figures bursty = f.s.Quality();
    EXPECT_NEAR(bursty.mdiDfMs, 200, 0.5);
    EXPECT_NEAR(bursty.mdiDfMaxMs, 200, 0.5);
    f.EndInterval(1000);
    SendAudio(f, 3000, 1.25, 800);
    EXPECT_NEAR(f.s.Quality().mdiDfMs, 200, 0.5) << "the last Delay Factor stays";
    f.EndInterval(1000);
    SendAudio(f, 4000, 1.25, 1);
    EXPECT_NEAR(f.s.Quality().mdiDfMs, 1.25, 1e-6);
    EXPECT_NEAR(f.s.Quality().mdiDfMaxMs, 200, 0.5);
}

// Packets lost over all PIDs per second of the interval's measured length; a repeat beyond the
// legal duplicate is an error, not a loss.
TEST(MediaDeliveryIndex, MediaLossRate) {
    QualityFeed f;
    f.Clean(0, 1000);
    f.EndInterval(1000);
    f.Clean(1000, 1500);
    EXPECT_EQ(f.s.Quality().mdiMlr, 0);
    for (int i = 0; i < 3; ++i) f.Video();  // three video packets and
    for (int i = 0; i < 2; ++i) f.Audio();  // two audio packets lost
    const Packet again = f.Audio();
    f.Send(1500, {again, again, again});
    f.Clean(1510, 2000);
    f.EndInterval(500);  // a tick that came half a second early
    f.Clean(2000, 2100);
    const quality::Figures q = f.s.Quality();
    EXPECT_EQ(q.mdiMlr, 10);
    EXPECT_EQ(q.tr101290.cc, 3u);
    f.EndInterval(1000);
    f.Clean(2100, 2200);
    EXPECT_EQ(f.s.Quality().mdiMlr, 0);
}

// An interval whose end the receive task finds while no datagram comes is closed all the same.
TEST(MediaDeliveryIndex, IntervalEndsWithoutTheNextDatagram) {
    QualityFeed f;
    f.Clean(0, 1000);
    for (int i = 0; i < 4; ++i) f.Audio();
    f.Clean(1000, 2000);
    f.EndInterval(2000);
    EXPECT_EQ(f.s.Quality().mdiMlr, 0) << "not closed before the receive task looks";
    f.s.doIdle();
    EXPECT_EQ(f.s.Quality().mdiMlr, 2);
}

}  // namespace
}  // namespace qualitytest
