// Streams recorded by ffmpeg (tests/data) through the quality checks, offline, in datagrams of
// seven packets that arrive when a sender pacing the file would send them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "quality/figures.h"
#include "quality_feed.h"

namespace qualitytest {
namespace {

constexpr std::size_t kPacket = iptv::kPacketSize;
constexpr std::size_t kPerDatagram = 7;
constexpr std::uint16_t kPcrPid = 0x100;

std::vector<std::uint8_t> recording(const std::string& name) {
    std::ifstream in(std::string(IPTV_TEST_DATA_DIR "/") + name, std::ios::binary);
    EXPECT_TRUE(in) << "missing recording " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The PCR of a packet of the PCR PID, in seconds; negative when it carries none.
double pcrSeconds(const std::uint8_t* p) {
    const auto pid = static_cast<std::uint16_t>((p[1] & 0x1F) << 8 | p[2]);
    if (pid != kPcrPid || !(p[3] & 0x20) || p[4] < 7 || !(p[5] & 0x10)) return -1;
    const std::uint64_t base = std::uint64_t{p[6]} << 25 | std::uint64_t{p[7]} << 17 |
                               std::uint64_t{p[8]} << 9 | std::uint64_t{p[9]} << 1 | p[10] >> 7;
    return double(base * 300 + ((p[10] & 1) << 8 | p[11])) / 27e6;
}

// When each packet is sent: evenly at the mux rate of a constant-rate file.
std::vector<double> atMuxRate(const std::vector<std::uint8_t>& ts, double bitsPerSecond) {
    std::vector<double> at(ts.size() / kPacket);
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = double(i * kPacket * 8) / bitsPerSecond;
    return at;
}

// When each packet is sent by a sender that paces a variable-rate file by its PCRs: evenly
// between two PCRs, at the first and last rate before and after them.
std::vector<double> byPcr(const std::vector<std::uint8_t>& ts) {
    std::vector<std::pair<std::size_t, double>> pcrs;
    for (std::size_t i = 0; i < ts.size() / kPacket; ++i) {
        if (const double s = pcrSeconds(&ts[i * kPacket]); s >= 0) pcrs.emplace_back(i, s);
    }
    EXPECT_GE(pcrs.size(), 2u);
    std::vector<double> at(ts.size() / kPacket);
    std::size_t seg = 0;
    for (std::size_t i = 0; i < at.size(); ++i) {
        while (seg + 2 < pcrs.size() && pcrs[seg + 1].first <= i) ++seg;
        const auto [i0, t0] = pcrs[seg];
        const auto [i1, t1] = pcrs[seg + 1];
        at[i] = t0 + (t1 - t0) * (double(i) - double(i0)) / double(i1 - i0);
    }
    return at;
}

// When the datagram that starts with packet `first` arrives: with its first packet.
quality::ArrivalTime arrival(const std::vector<double>& at, std::size_t first) {
    return At((at[first] - at.front()) * 1000);
}

// Feeds the file datagram by datagram, each arriving with its first packet, and ends a Media
// Delivery Index interval at every whole second since the first arrival.
quality::Figures feed(const std::vector<std::uint8_t>& ts, const std::vector<double>& at) {
    QualityFeed f;
    const double start = at.front();
    double nextTick = 1;
    for (std::size_t first = 0; first < at.size(); first += kPerDatagram) {
        const double t = at[first] - start;
        while (t >= nextTick) {
            f.EndInterval(1000);
            nextTick += 1;
        }
        const std::size_t n = std::min(kPerDatagram, at.size() - first);
        f.s.doDatagram(std::span(ts).subspan(first * kPacket, n * kPacket), arrival(at, first));
    }
    return f.s.Quality();
}

std::string describe(const quality::Tr101290& t) {
    std::string out;
    for (const auto& c : quality::kChecks)
        if (t.*c.count != 0) out += std::string(c.name) + '=' + std::to_string(t.*c.count) + ' ';
    return out + "(others 0)";
}

// Both constant-rate recordings (1500 kbit/s, PCR every 17 to 22 ms, PAT and PMT every 61 to
// 101 ms, PTS on the video every 40 ms and on the audio within 201 ms) sent at their mux rate:
// every check counts nothing, and the Delay Factor is the time of one datagram, 7.02 ms.
TEST(RecordedQuality, ConstantRateRecordingsAtTheirMuxRateCountNothing) {
    constexpr double kMuxRate = 1'500'000;
    const double datagramMs = kPerDatagram * kPacket * 8 / kMuxRate * 1000;
    for (const char* name : {"recording_h264_mp2_cbr.ts", "recording_h264_mp2.ts"}) {
        SCOPED_TRACE(name);
        const auto ts = recording(name);
        ASSERT_FALSE(ts.empty());
        const quality::Figures q = feed(ts, atMuxRate(ts, kMuxRate));
        EXPECT_EQ(describe(q.tr101290), describe({}));
        EXPECT_NEAR(q.mdiDfMs, datagramMs, datagramMs * 0.01);
        EXPECT_NEAR(q.mdiDfMaxMs, datagramMs, datagramMs * 0.01);
        EXPECT_EQ(q.mdiMlr, 0);
    }
}

// The variable-rate recording has a PCR with every other video frame, 40 to 80 ms of stream
// time apart, and up to 146 ms between the datagrams that carry them when its PCRs pace it: each
// whole 40 ms of such a gap is a true pcr_repetition_error.
TEST(RecordedQuality, SparsePcrsOfTheVariableRateRecordingAreRepetitionErrors) {
    const auto ts = recording("recording_h264_16audio.ts");
    ASSERT_FALSE(ts.empty());
    const std::vector<double> at = byPcr(ts);
    // From each PCR to the next, and from the last to the last datagram.
    std::uint64_t expected = 0;
    std::int64_t last = -1;
    const auto gapTo = [&](std::size_t packet) {
        const std::int64_t t =
            arrival(at, packet - packet % kPerDatagram).time_since_epoch().count();
        if (last >= 0 && t - last > 40'000'000) expected += (t - last - 1) / 40'000'000;
        return t;
    };
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (pcrSeconds(&ts[i * kPacket]) >= 0) last = gapTo(i);
    }
    gapTo(at.size() - 1);
    ASSERT_GT(expected, 20u);
    const quality::Figures q = feed(ts, at);
    quality::Tr101290 counts;
    counts.pcrRepetition = expected;
    EXPECT_EQ(describe(q.tr101290), describe(counts));
}

}  // namespace
}  // namespace qualitytest
