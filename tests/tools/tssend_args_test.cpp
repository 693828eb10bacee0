/*
 * Tests tssend::ParseArgs. One test checks that every option reaches its field in the send options
 * or the generator config, and another checks the defaults when only a group and a duration are
 * given. The rest check that malformed values are rejected and that the help text names the fault
 * options. Fault options given in stream time are checked against tsgen::PacketsIn at the parsed
 * bitrate, so the expected values follow the same conversion the settings use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "args.h"

namespace {

using Args = std::vector<std::string>;

// Every command line starts with the program name and the required --group.
Args cmd(Args extra) {
    Args a{"tssend", "--group", "239.1.1.1:5500"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

TEST(TssendArgs, EveryOptionReachesTheSettings) {
    auto [st, err] = tssend::ParseArgs(cmd({"--interface",
                                            "eth1",
                                            "--bitrate",
                                            "20",
                                            "--packets",
                                            "1000",
                                            "--per-datagram",
                                            "348",
                                            "--ttl",
                                            "4",
                                            "--drop-video",
                                            "10:3",
                                            "--drop-video",
                                            "40:16",
                                            "--duplicate-video",
                                            "5",
                                            "--discontinuity-video",
                                            "6",
                                            "--change-pat",
                                            "900",
                                            "--bad-length",
                                            "2:187",
                                            "--bad-length",
                                            "3:0",
                                            "--bad-sync",
                                            "7",
                                            "--audio-only",
                                            "--long-pmt",
                                            "--radio-first",
                                            "--bad-crc-pat",
                                            "3",
                                            "--bad-crc-pmt",
                                            "4",
                                            "--reserved-afc-video",
                                            "8",
                                            "--pause",
                                            "1.5:2",
                                            "--stop-pat",
                                            "1:1.2",
                                            "--stop-pmt",
                                            "0.5:0.6",
                                            "--tei-null",
                                            "9",
                                            "--pcr-gap",
                                            "2:100",
                                            "--pcr-jump",
                                            "1:-250",
                                            "--burst",
                                            "100"}));
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(st.send.interface, "eth1");
    EXPECT_EQ(st.send.group, "239.1.1.1:5500");
    EXPECT_EQ(st.send.mbits, 20);
    EXPECT_EQ(st.send.ttl, 4);
    EXPECT_EQ(st.gen.maxPackets, 1000u);
    EXPECT_EQ(st.gen.perDatagram, 348);
    const auto& f = st.gen.faults;
    ASSERT_EQ(f.dropVideo.size(), 2u);
    // Each --drop-video appends one entry; "40:16" gives first 40 and count 16.
    EXPECT_EQ(f.dropVideo[1].first, 40u);
    EXPECT_EQ(f.dropVideo[1].count, 16u);
    EXPECT_EQ(f.duplicateVideo, std::vector<std::uint64_t>{5});
    EXPECT_EQ(f.discontinuityVideo, std::vector<std::uint64_t>{6});
    EXPECT_EQ(f.changePat, 900u);
    ASSERT_EQ(f.badLength.size(), 2u);
    // --bad-length reads as "before:length"; 187 is accepted here, while 188 is rejected in the
    // malformed cases.
    EXPECT_EQ(f.badLength[0].before, 2u);
    EXPECT_EQ(f.badLength[0].length, 187u);
    EXPECT_EQ(f.badLength[1].length, 0u);
    EXPECT_EQ(f.badSync, std::vector<std::uint64_t>{7});
    EXPECT_TRUE(f.audioOnly);
    EXPECT_TRUE(st.gen.longPmt);
    ASSERT_TRUE(st.gen.radioFirst);
    // --radio-first takes no value, and the parsed setting carries PMT PID 0x300.
    EXPECT_EQ(st.gen.radioFirst->pmtPid, 0x300);
    EXPECT_EQ(f.badCrcPat, std::vector<std::uint64_t>{3});
    EXPECT_EQ(f.badCrcPmt, std::vector<std::uint64_t>{4});
    EXPECT_EQ(f.reservedAfcVideo, std::vector<std::uint64_t>{8});
    ASSERT_TRUE(st.send.pause);
    // "1.5:2" is read in seconds: a pause at 1500 ms lasting 2 s.
    EXPECT_EQ(st.send.pause->at, std::chrono::milliseconds(1500));
    EXPECT_EQ(st.send.pause->length, std::chrono::seconds(2));
    // Stream seconds become stream packets at the bitrate.
    const auto at = [](double ms) {
        // Rounds milliseconds to whole microseconds and counts the packets in that time at 20
        // Mbit/s.
        return tsgen::PacketsIn(std::chrono::microseconds(std::llround(ms * 1000)), 20);
    };
    ASSERT_EQ(f.stopPat.size(), 1u);
    // "1:1.2" means starting at 1 s and lasting 1.2 s of packets; the second number is a length,
    // not an end time.
    EXPECT_EQ(f.stopPat[0].first, at(1000));
    EXPECT_EQ(f.stopPat[0].packets, at(1200));
    ASSERT_EQ(f.stopPmt.size(), 1u);
    EXPECT_EQ(f.stopPmt[0].first, at(500));
    EXPECT_EQ(f.stopPmt[0].packets, at(600));
    EXPECT_EQ(f.teiNull, std::vector<std::uint64_t>{9});
    ASSERT_EQ(f.pcrGap.size(), 1u);
    EXPECT_EQ(f.pcrGap[0].first, at(2000));
    // Here the second number is in milliseconds: "2:100" starts at 2 s and lasts 100 ms of
    // packets.
    EXPECT_EQ(f.pcrGap[0].packets, at(100));
    ASSERT_EQ(f.pcrJump.size(), 1u);
    EXPECT_EQ(f.pcrJump[0].first, at(1000));
    // The jump is kept as signed milliseconds, so -250 moves backwards.
    EXPECT_EQ(f.pcrJump[0].ms, -250);
    EXPECT_EQ(st.send.burst, std::chrono::milliseconds(100));
    // PAT/PMT every 100 ms worth of packets at 20 Mbit/s.
    EXPECT_EQ(st.gen.psiEvery, tsgen::PacketsIn(std::chrono::milliseconds(100), 20));
}

TEST(TssendArgs, DefaultsNeedOnlyGroupAndABound) {
    auto [st, err] = tssend::ParseArgs(cmd({"--duration", "5"}));
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(st.send.interface, "lo");
    EXPECT_EQ(st.send.duration, std::chrono::seconds(5));
    // Seven packets per datagram by default.
    EXPECT_EQ(st.gen.perDatagram, 7);
    EXPECT_EQ(st.send.ttl, 1);
    EXPECT_FALSE(st.gen.faults.changePat);
    EXPECT_FALSE(st.gen.longPmt);
    EXPECT_FALSE(st.gen.radioFirst);
}

TEST(TssendArgs, RejectsMalformedArguments) {
    // Each entry must fail on its own; "-d" is the short form of --duration.
    const std::vector<Args> bad = {
        {"tssend", "--duration", "5"},  // no group
        cmd({}),                        // neither duration nor packets
        cmd({"-d", "5", "--drop-video", "10"}),
        cmd({"-d", "5", "--drop-video", "10:x"}),
        cmd({"-d", "5", "--drop-video", "-1:2"}),
        cmd({"-d", "5", "--bad-length", "2:188"}),
        cmd({"-d", "5", "--pause", "1"}),
        cmd({"-d", "5", "--per-datagram", "349"}),
        cmd({"-d", "5", "--bitrate", "0"}),
        cmd({"-d", "5", "--what"}),
        cmd({"-d", "5", "--stop-pat", "1"}),
        cmd({"-d", "5", "--stop-pmt", "1:0"}),
        cmd({"-d", "5", "--pcr-gap", "-1:100"}),
        cmd({"-d", "5", "--pcr-jump", "1:x"}),
        cmd({"-d", "5", "--burst", "-5"}),
    };
    for (const auto& args : bad) {
        auto [st, err] = tssend::ParseArgs(args);
        EXPECT_TRUE(err) << testing::PrintToString(args);
        // Errors never count as help being shown.
        EXPECT_FALSE(st.helpShown);
    }
}

TEST(TssendArgs, HelpListsTheFaultOptions) {
    // The help text comes back in err's message, which is where the option names are searched for.
    auto [st, err] = tssend::ParseArgs({"tssend", "--help"});
    EXPECT_TRUE(st.helpShown);
    for (const char* opt : {"--drop-video", "--bad-length", "--pause", "--audio-only", "--long-pmt",
                            "--radio-first", "--bad-crc-pat", "--reserved-afc-video", "--stop-pat",
                            "--stop-pmt", "--tei-null", "--pcr-gap", "--pcr-jump", "--burst"})
        EXPECT_NE(err.Message().find(opt), std::string::npos) << opt;
}

}  // namespace
