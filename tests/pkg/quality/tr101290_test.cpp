// The ETSI TR 101 290 checks through the real packet path, fed offline with exact arrival
// times: each counting rule at its limits.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

#include "quality_feed.h"

namespace quality {

bool operator==(const Tr101290& a, const Tr101290& b) {
    for (const Check& c : kChecks)
        if (a.*c.count != b.*c.count) return false;
    return true;
}

void PrintTo(const Tr101290& t, std::ostream* out) {
    for (const Check& c : kChecks)
        if (t.*c.count != 0) *out << c.name << '=' << t.*c.count << ' ';
    *out << "(others 0)";
}

}  // namespace quality

namespace qualitytest {
namespace {

using quality::Tr101290;

struct Case {
    const char* name;
    std::function<void(QualityFeed&)> feed;
    Tr101290 expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Tr101290Checks : public testing::TestWithParam<Case> {};

TEST_P(Tr101290Checks, CountAtTheirLimits) {
    QualityFeed f;
    GetParam().feed(f);
    EXPECT_EQ(f.Counts(), GetParam().expected);
}

// Tables every 100 ms (the last before 1000 ms at 900), PCR every 20 ms (980), PTS every 40 ms
// (960): a stretch from 1000 ms that leaves one out, then the one left out sent at the moment
// given (or the clean stream again from there), makes a gap of that moment less the last one
// sent.
Packet Spoilt(Packet p, std::size_t at, std::uint8_t mask) {
    p[at] ^= mask;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Stream, Tr101290Checks,
    testing::Values(
        // The PAT's network PID (programme 0) is never sent and expected by nobody.
        Case{"CleanStreamCountsNothing", [](QualityFeed& f) { f.Clean(0, 3000); }, {}},
        Case{"PatGapJustBelowHalfASecond",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Clean(1000, 1390, {.pat = false});
                 f.Send(1390, {f.Pat()});
                 f.Clean(1400, 2000);
             },
             {}},
        Case{"PatGapJustAboveHalfASecond",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Clean(1000, 1410, {.pat = false});
                 f.Send(1410, {f.Pat()});
                 f.Clean(1420, 2000);
             },
             {.pat = 1}},
        Case{"PatGapOfExactlyHalfASecond",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Clean(1000, 1400, {.pat = false});
                 f.Clean(1400, 2000);
             },
             {}},
        // Every clock that runs counts the silence once datagrams come back: 2.2 s of PAT
        // and PMT, 53 times 40 ms of PCR, 2.14 s of PTS; the PCR itself jumps 2.12 s.
        Case{"SilenceOf2Point2SecondsCountsOnReturn",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Clean(3100, 4000);
             },
             {.pat = 4, .pmt = 4, .pcrRepetition = 52, .pcrDiscontinuity = 1, .pts = 3}},
        Case{"TheTimeAfterTheLastDatagramAddsNothing",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.EndInterval(10000);
             },
             {}},
        // The first datagram starts the PAT's clock, before any PAT was seen.
        Case{"FirstPatLate",
             [](QualityFeed& f) {
                 f.Send(0, {f.Audio()});
                 f.Clean(510, 1000);  // its first PAT at 600 ms
             },
             {.pat = 1}},
        Case{"PatWithCrcOffByOneBit",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Send(1000, {Spoilt(f.Pat(), 20, 0x01), f.Video()});  // a bit of the PMT PID
                 f.Clean(1010, 2000);
             },
             {.crc = 1}},
        // The damaged PAT does not restart the clock: 900 to 1410 ms without a good one.
        Case{"DamagedPatRestartsNoClock",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Clean(1000, 1350, {.pat = false});
                 f.Send(1350, {Spoilt(f.Pat(), 20, 0x01), f.Video()});
                 f.Clean(1360, 1410, {.pat = false});
                 f.Clean(1410, 2000);
             },
             {.pat = 1, .crc = 1}},
        Case{"OtherTableIdOnPid0",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Send(1000,
                        {f.Counted(pkgtest::Carry(0, {pkgtest::Seal({0x02, 0, 0, 0, 1, 0xC1, 0, 0,
                                                                     0xE1, 0, 0xF0, 0})})[0])});
                 f.Clean(1010, 2000);
             },
             {.pat = 1}},
        Case{"ScrambledPatPacket",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Send(1000, {Spoilt(f.Pat(), 3, 0x80)});
                 f.Clean(1010, 2000);
             },
             {.pat = 1}},
        Case{"PmtGapJustAboveHalfASecond",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Clean(1000, 1410, {.pmt = false});
                 f.Clean(1410, 2000);
             },
             {.pmt = 1}},
        Case{"PmtWithCrcOffByOneBit",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Send(1000, {Spoilt(f.Pmt(), 19, 0x01), f.Video()});  // a bit of the video PID
                 f.Clean(1010, 2000);
             },
             {.crc = 1}},
        Case{"ScrambledPmtPacket",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Send(1000, {Spoilt(f.Pmt(), 3, 0xC0)});
                 f.Clean(1010, 2000);
             },
             {.pmt = 1}},
        Case{"AudioSilentForMoreThanTheTimeout",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Clean(1000, 6000, {.audio = false});
                 f.Clean(6000, 7000);
             },
             {.pid = 1}},
        Case{"AudioSilentJustBelowTheTimeout",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Clean(1000, 5990, {.audio = false});
                 f.Clean(5990, 7000);
             },
             {}},
        Case{"PcrGapOf41Ms",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Clean(1000, 1020, {.pcr = false});
                 f.Send(1021, {f.Video(27000 * 1021)});
                 f.Clean(1030, 2000);
             },
             {.pcrRepetition = 1}},
        Case{"PcrGapOf39Ms",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Clean(1000, 1010, {.pcr = false});
                 f.Send(1019, {f.Video(27000 * 1019)});
                 f.Clean(1020, 2000);
             },
             {}},
        Case{"PcrStepOf101Ms",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Clean(1000, 2000, {.pcrShiftMs = 81});
             },
             {.pcrDiscontinuity = 1}},
        Case{"PcrStepOf99Ms",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Clean(1000, 2000, {.pcrShiftMs = 79});
             },
             {}},
        Case{"PcrStepOf101MsSignalled",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Clean(1000, 2000, {.pcrShiftMs = 81, .discontinuity = true});
             },
             {}},
        Case{"PcrStepBackwards",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Clean(1000, 2000, {.pcrShiftMs = -30});
             },
             {.pcrDiscontinuity = 1}},
        // The 27 MHz clock wraps at 2^33 * 300 ticks, about 26.5 hours: a step across it is an
        // ordinary 20 ms step.
        Case{"PcrAcrossItsWrap",
             [](QualityFeed& f) { f.Clean(0, 2000, {.pcrShiftMs = 95'443'717.68 - 1000}); },
             {}},
        Case{"PtsGapOf710Ms",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Clean(1000, 1670, {.pts = false});
                 f.Send(1670, {f.Video({}, false, true)});
                 f.Clean(1680, 2000);
             },
             {.pts = 1}},
        Case{"PtsGapOf690Ms",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Clean(1000, 1650, {.pts = false});
                 f.Send(1650, {f.Video({}, false, true)});
                 f.Clean(1660, 2000);
             },
             {}},
        // A damaged packet counts, and is then missing from its PID's continuity.
        Case{"TransportErrorIndicator",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Send(1000, {Spoilt(f.Video(), 1, 0x80)});
                 f.Clean(1010, 2000);
             },
             {.cc = 1, .transport = 1}},
        Case{"SyncByteError",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Send(1000, {Spoilt(f.Audio(), 0, 0x47), f.Video()});
                 f.Clean(1010, 2000);
             },
             {.syncByte = 1, .cc = 1}},
        Case{"CounterJumpsOnAnyPidCountOncePerEvent",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 for (int i = 0; i < 5; ++i) f.Audio();  // five audio packets lost
                 f.Clean(1000, 2000);
             },
             {.cc = 1}},
        Case{"OneDuplicateIsLegalAFurtherRepeatIsNot",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 const Packet a = f.Audio(), b = f.Audio();
                 f.Send(1000, {a, a, b, b, b});
                 f.Clean(1010, 2000);
             },
             {.cc = 1}},
        Case{"LengthRuleDropsDatagramsBeforeAnyCheck",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.s.doDatagram(std::vector<std::uint8_t>(190, 0x00), At(1000));
                 f.Clean(1000, 2000);
             },
             {}},
        // A datagram stamped before the one handled last arrives, for the clocks, with it.
        Case{"TimeNeverGoesBack",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Send(-5000, {f.Video()});
                 f.Clean(1000, 2000);
             },
             {}},
        // A PMT that names a new stream at 1 s starts its clock then: its first packet at
        // 5.5 s is in time. The audio it no longer names is not missed.
        Case{"PmtChangeMovesTheStreamClocks",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 for (double ms = 1000; ms < 8000; ms += QualityFeed::kStepMs) {
                     std::vector<Packet> d;
                     if (std::fmod(ms, 100) == 0) {
                         d = {f.Pat(), f.Pmt(kVideo, {kVideo, 0x102})};
                     }
                     d.push_back(f.Video(std::llround(ms * 27000), false, true));
                     if (ms >= 5500)
                         d.push_back(f.Counted(pkgtest::HeaderOnly(0x102, false, 1, 0)));
                     f.Send(ms, d);
                 }
             },
             {}},
        // Continuity is kept per PID across a change of the PAT: an audio packet lost there
        // is found.
        Case{"ContinuitySurvivesAPatChange",
             [](QualityFeed& f) {
                 f.Clean(0, 1000);
                 f.Audio();
                 f.Send(1000, {f.Counted(pkgtest::Carry(
                                  0, {pkgtest::PatSection(2, {{1, kPmtPid}}, 1)})[0])});
                 f.Clean(1010, 2000);
             },
             {.cc = 1}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Tr101290, CountsStartAfreshWithTheNextTest) {
    QualityFeed f;
    f.Clean(0, 1000);
    f.Clean(1000, 1600, {.pat = false});
    f.Clean(1600, 2000);
    ASSERT_EQ(f.Counts().pat, 1u);
    ASSERT_FALSE(f.s.Init("lo", "239.1.1.1:5500"));
    ASSERT_FALSE(f.s.StartOffline());
    EXPECT_EQ(f.Counts(), Tr101290{});
    // The new test's clocks start with its own first datagram, hours later.
    f.Clean(10'000'000, 10'002'000);
    EXPECT_EQ(f.Counts(), Tr101290{});
}

}  // namespace
}  // namespace qualitytest
