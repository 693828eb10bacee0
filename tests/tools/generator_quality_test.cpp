// The generator's stream through the engine's quality checks, offline, each datagram arriving
// when a paced sender sends it: the clean stream counts nothing at any bitrate, each fault
// exactly what it is made for, and the counts the generator promises match the engine's.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>

#include "quality/figures.h"
#include "stream/iptv_stream.h"
#include "tsgen/generator.h"
#include "tsgen/timed_stream.h"

namespace {

using namespace std::chrono_literals;
using quality::Tr101290;

// Feeds the whole stream; datagram n arrives when its first packet is due at `mbits`.
Tr101290 feedPaced(tsgen::Generator& gen, double mbits) {
    stream::IptvStream s;
    EXPECT_FALSE(s.Init("lo", "239.1.1.1:5500"));
    EXPECT_FALSE(s.StartOffline());
    const auto start = std::chrono::sys_seconds(std::chrono::seconds(1'718'000'000));
    const double packetsPerSecond = mbits * 1048576.0 / (tsgen::kPacketSize * 8);
    static std::array<std::uint8_t, tsgen::kMaxDatagram> buf;
    for (;;) {
        const double at = double(gen.GetStats().packets) / packetsPerSecond;
        const auto len = gen.Next(buf);
        if (!len) break;
        s.doDatagram(std::span(buf).first(*len),
                     start + std::chrono::nanoseconds(std::llround(at * 1e9)));
    }
    return s.Quality().tr101290;
}

std::string describe(const Tr101290& t) {
    std::string out;
    for (const auto& c : quality::kChecks)
        if (t.*c.count != 0) out += std::string(c.name) + '=' + std::to_string(t.*c.count) + ' ';
    return out + "(others 0)";
}

TEST(GeneratorQuality, CleanStreamCountsNothingAtAnyBitrate) {
    for (const double mbits : {0.5, 2.0, 10.0, 40.0}) {
        SCOPED_TRACE(mbits);
        tsgen::Generator gen(tsgen::StreamOf(3, mbits));
        EXPECT_EQ(describe(feedPaced(gen, mbits)), describe({}));
    }
}

struct Case {
    const char* name;
    tsgen::Faults faults;
    Tr101290 expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class GeneratorFaults : public testing::TestWithParam<Case> {};

constexpr double kMbits = 4;

// Times well inside the limits: the PAT/PMT repetitions come every 100 ms, so a stop of 1.2 s
// makes a gap of 1.2 to 1.3 s, two limits of 0.5 s; a PCR gap of 95 ms is two of 40 ms and no
// PCR step above 100 ms.
Tr101290 only(std::uint64_t Tr101290::*count, std::uint64_t n) {
    Tr101290 t;
    t.*count = n;
    return t;
}

TEST_P(GeneratorFaults, CountExactlyWhatTheyAreMadeFor) {
    tsgen::Config cfg = tsgen::StreamOf(3, kMbits);
    cfg.faults = GetParam().faults;
    tsgen::Generator gen(cfg);
    const Tr101290 counts = feedPaced(gen, kMbits);
    EXPECT_EQ(describe(counts), describe(GetParam().expected));
    // What the generator promises whatever the timing.
    const auto& q = gen.GetStats().quality;
    EXPECT_EQ(q.transport, counts.transport);
    EXPECT_EQ(q.crc, counts.crc);
    EXPECT_EQ(q.pcrDiscontinuity, counts.pcrDiscontinuity);
}

tsgen::Faults::Span span(double fromMs, double ms) { return tsgen::SpanOf(fromMs, ms, kMbits); }

INSTANTIATE_TEST_SUITE_P(
    Faults, GeneratorFaults,
    testing::Values(
        Case{"PatStopped", {.stopPat = {span(1000, 1200)}}, only(&Tr101290::pat, 2)},
        Case{"PmtStopped", {.stopPmt = {span(1000, 1200)}}, only(&Tr101290::pmt, 2)},
        Case{"BadCrcOnThreeSections",
             {.badCrcPat = {3, 7}, .badCrcPmt = {5}},
             only(&Tr101290::crc, 3)},
        Case{"TeiOnFivePackets", {.teiNull = {0, 10, 11, 50, 200}}, only(&Tr101290::transport, 5)},
        Case{"PcrGap", {.pcrGap = {span(1000, 95)}}, only(&Tr101290::pcrRepetition, 2)},
        Case{"PcrJumps",
             {.pcrJump = {{tsgen::PacketsInMs(1000, kMbits), 500},
                          {tsgen::PacketsInMs(2000, kMbits), -200}}},
             only(&Tr101290::pcrDiscontinuity, 2)},
        Case{"SmallPcrStepIsNoJump", {.pcrJump = {{tsgen::PacketsInMs(1000, kMbits), 60}}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
